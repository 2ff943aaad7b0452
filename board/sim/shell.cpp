// The board's shell: exactly the commands the firmware runs through system(),
// over the board's mapped paths. Anything else exits 127.
#include "board/board.h"
#include "board/sim/sim.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sim {

namespace {

// Guards g_modules, the names insmod loaded, which module_loaded reads from other threads.
std::mutex g_module_lock;
std::set<std::string> g_modules;

// Each board start forgets every loaded module.
Hooks shell_hooks([] {
    std::lock_guard<std::mutex> lock(g_module_lock);
    g_modules.clear();
});

// One command's words and what it printed. bd_system writes `out` and `err` only after the command
// has returned, with `out` going to the redirect file if one is given.
struct Run {
    std::vector<std::string> args; // args[0] is the command
    std::ostringstream out;
    std::ostringstream err;
};

// Any option word holding the letter counts, so "-rf" answers both 'r' and 'f'.
bool has_flag(const std::vector<std::string> &opts, char f)
{
    for (auto &o : opts)
        if (o.size() > 1 && o[0] == '-' && o.find(f) != std::string::npos)
            return true;
    return false;
}

// Splits "-rf a b" into options and operands.
void split_opts(const Run &r, std::vector<std::string> &opts, std::vector<std::string> &operands)
{
    for (size_t i = 1; i < r.args.size(); ++i) {
        const std::string &a = r.args[i];
        // Options are taken only before the first operand: in "rm a -f" the "-f" is an operand. A
        // lone "-" is always an operand.
        if (a.size() > 1 && a[0] == '-' && operands.empty())
            opts.push_back(a);
        else
            operands.push_back(a);
    }
}

int cmd_mkfs(Run &r)
{
    // Only the card's partition can be formatted, and only while a card is in the slot.
    if (r.args.size() != 2 || r.args[1] != "/dev/mmcblk0p1" || !world().card) {
        r.err << "mkfs.vfat: can't open '" << (r.args.size() > 1 ? r.args[1] : "") << "'\n";
        return 1;
    }
    std::error_code ec;
    std::string card = bd_path("/mnt/sdcard0");
    // Formatting empties the card's folder entry by entry and keeps the mount point itself. Errors
    // are swallowed through ec.
    for (auto &e : fs::directory_iterator(card, ec))
        fs::remove_all(e.path(), ec);
    return 0;
}

// The mass-storage gadget's medium, from its `file=` parameter; empty for
// none.
std::string gadget_medium(const Run &r)
{
    const std::string key = "file=";
    // Parameters start after the module path, and the first "file=" word wins. "insmod
    // g_file_storage.ko file=/dev/mmcblk0p1" gives "/dev/mmcblk0p1".
    for (size_t i = 2; i < r.args.size(); ++i)
        if (r.args[i].compare(0, key.size(), key) == 0)
            return r.args[i].substr(key.size());
    return "";
}

int cmd_insmod(Run &r)
{
    if (r.args.size() < 2)
        return 1;
    // The module's name is the path's stem: "/lib/modules/g_file_storage.ko" becomes
    // "g_file_storage", the name rmmod and module_loaded must then use.
    std::string name = fs::path(r.args[1]).stem().string();
    const std::string medium = name == "g_file_storage" ? gadget_medium(r) : "";
    {
        std::lock_guard<std::mutex> lock(g_module_lock);
        // The name is claimed before the medium is set, so a second insmod fails with "File
        // exists".
        if (!g_modules.insert(name).second) {
            r.err << "insmod: can't insert '" << r.args[1] << "': File exists\n";
            return 1;
        }
    }
    // If the gadget's medium cannot be given, the name is taken back so that a later insmod can
    // try again.
    if (!medium.empty() && usb_medium(medium) != 0) {
        std::lock_guard<std::mutex> lock(g_module_lock);
        g_modules.erase(name);
        r.err << "insmod: can't insert '" << r.args[1] << "': No such file or directory\n";
        return 1;
    }
    // Runs after every successful load so that the USB controller follows the loaded modules.
    usb_update();
    return 0;
}

int cmd_rmmod(Run &r)
{
    if (r.args.size() < 2)
        return 1;
    {
        std::lock_guard<std::mutex> lock(g_module_lock);
        // rmmod takes the bare name that insmod stored, not a path.
        if (g_modules.erase(r.args[1]) == 0) {
            r.err << "rmmod: can't unload '" << r.args[1] << "': No such file or directory\n";
            return 1;
        }
    }
    // Unloading the gadget takes the USB disk's medium away before the USB state is brought in
    // line.
    if (r.args[1] == "g_file_storage")
        usb_medium("");
    usb_update();
    return 0;
}

bool parse_u32(const std::string &s, uint32_t &v)
{
    char *end = nullptr;
    errno = 0;
    // Base 0 takes decimal, 0x hexadecimal and leading-0 octal. A range error, no digits, trailing
    // text or a value past 32 bits all fail.
    unsigned long long n = strtoull(s.c_str(), &end, 0);
    if (errno || end == s.c_str() || *end || n > 0xFFFFFFFFull)
        return false;
    v = (uint32_t)n;
    return true;
}

int cmd_dumm(Run &r)
{
    uint32_t addr, value;
    // The address must be 4-aligned: 6 & 3 is 2, so "dumm 6 1" prints the usage and exits 1.
    if (r.args.size() != 3 || !parse_u32(r.args[1], addr) || !parse_u32(r.args[2], value) || (addr & 3)) {
        r.err << "usage: dumm ADDRESS VALUE\n";
        return 1;
    }
    phys_write32(addr, value);
    return 0;
}

int cmd_df(Run &r)
{
    r.out << "Filesystem           1K-blocks      Used Available Use% Mounted on\n";
    // The root line is fixed text. A card line follows only while the card is mounted.
    r.out << "rootfs                   16384     12288      4096  75% /\n";
    if (card_mounted()) {
        struct statvfs st;
        if (bd_statvfs("/mnt/sdcard0", &st) == 0) {
            // Block counts are turned into 1K units. With 32768-byte fragments k is 32, so 1000
            // blocks show as 32000.
            unsigned long long k = st.f_frsize / 1024;
            unsigned long long total = st.f_blocks * k, avail = st.f_bavail * k;
            unsigned long long used = total - avail;
            // Use% rounds up: 1 used of 3 gives (100 + 2) / 3 = 34%. A zero total shows 0%.
            unsigned pct = total ? (unsigned)((used * 100 + total - 1) / total) : 0;
            char line[160];
            snprintf(line, sizeof line, "/dev/mmcblk0p1       %9llu %9llu %9llu %3u%% /mnt/sdcard0\n", total,
                     used, avail, pct);
            r.out << line;
        }
    }
    return 0;
}

std::string ls_line(const fs::path &p, const std::string &name)
{
    struct stat st;
    if (lstat(p.c_str(), &st) != 0)
        return "";
    // Only directories get a type letter; other types show '-'. The nine bits from 0400 down to
    // 0001 fill positions 1 to 9 with r, w and x.
    char mode[11] = "----------";
    if (S_ISDIR(st.st_mode))
        mode[0] = 'd';
    const char *rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        if (st.st_mode & (0400 >> i))
            mode[1 + i] = rwx[i];
    struct tm tm;
    time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    char when[32];
    strftime(when, sizeof when, "%b %e %H:%M", &tm);
    char line[512];
    // Owner and group always print as root, whatever the host file's owner is.
    snprintf(line, sizeof line, "%s %4lu root     root     %9lld %s %s\n", mode, (unsigned long)st.st_nlink,
             (long long)st.st_size, when, name.c_str());
    return line;
}

int cmd_ls(Run &r)
{
    std::vector<std::string> opts, paths;
    split_opts(r, opts, paths);
    bool longf = has_flag(opts, 'l'), all = has_flag(opts, 'a');
    // With no operands the firmware's root "/" is listed.
    if (paths.empty())
        paths.push_back("/");
    int rc = 0;
    for (auto &p : paths) {
        fs::path real = bd_path(p);
        std::error_code ec;
        if (!fs::exists(real, ec)) {
            r.err << "ls: " << p << ": No such file or directory\n";
            rc = 1;
            continue;
        }
        if (!fs::is_directory(real, ec)) {
            // A file operand prints as it was given, not as its base name.
            r.out << (longf ? ls_line(real, p) : p + "\n");
            continue;
        }
        std::vector<std::string> names;
        if (all) {
            names.push_back(".");
            names.push_back("..");
        }
        std::vector<std::string> entries;
        for (auto &e : fs::directory_iterator(real, ec)) {
            std::string n = e.path().filename().string();
            if (all || n[0] != '.')
                entries.push_back(n);
        }
        // Entries sort bytewise, with "." and ".." (under -a) kept ahead of them.
        std::sort(entries.begin(), entries.end());
        names.insert(names.end(), entries.begin(), entries.end());
        if (longf) {
            // As busybox: the 1K blocks of the listed entries come first.
            unsigned long long blocks = 0;
            struct stat st;
            for (auto &n : names)
                if (lstat((real / n).c_str(), &st) == 0)
                    blocks += (unsigned long long)st.st_blocks / 2;
            r.out << "total " << blocks << "\n";
        }
        for (auto &n : names)
            r.out << (longf ? ls_line(real / n, n) : n + "\n");
    }
    return rc;
}

// Copies through the board's own file calls, so that the copy is the
// medium's to keep once synced, as any other write.
int cmd_cp(Run &r)
{
    std::vector<std::string> opts, ops;
    split_opts(r, opts, ops);
    if (ops.size() != 2) {
        r.err << "cp: need a source and a destination\n";
        return 1;
    }
    std::string dst = ops[1];
    std::error_code ec;
    // Copying into a folder keeps the source's name: "cp /a/b.txt /mnt/sdcard0" writes
    // /mnt/sdcard0/b.txt.
    if (fs::is_directory(bd_path(dst), ec))
        dst += "/" + fs::path(bd_path(ops[0])).filename().string();
    int in = bd_open(ops[0].c_str(), O_RDONLY);
    // The destination is opened only when the source opened. Otherwise ok stays false and
    // bd_open's errno is reported.
    int out = in < 0 ? -1 : bd_open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = out >= 0;
    char buf[65536];
    // Stops at end of file (a read of 0), at a failed read, or at a write that did not take all n
    // bytes.
    for (ssize_t n; ok && (n = bd_read(in, buf, sizeof buf)) != 0;)
        ok = n > 0 && bd_write(out, buf, (size_t)n) == n;
    // errno is saved before the closes, which may change it.
    const int err = errno;
    if (out >= 0)
        bd_close(out);
    if (in >= 0)
        bd_close(in);
    if (!ok) {
        r.err << "cp: can't copy '" << ops[0] << "': " << strerror(err) << "\n";
        return 1;
    }
    return 0;
}

int cmd_mv(Run &r)
{
    std::vector<std::string> opts, ops;
    split_opts(r, opts, ops);
    if (ops.size() != 2) {
        r.err << "mv: need a source and a destination\n";
        return 1;
    }
    fs::path src = bd_path(ops[0]), dst = bd_path(ops[1]);
    std::error_code ec;
    // Moving into a folder keeps the source's name. The rename goes through medium_rename, so the
    // medium sees the new name at once.
    if (fs::is_directory(dst, ec))
        dst /= src.filename();
    if (medium_rename(src.string(), dst.string(), 0) != 0) {
        r.err << "mv: can't rename '" << ops[0] << "': " << strerror(errno) << "\n";
        return 1;
    }
    return 0;
}

// What a folder holds, then the folder. With -f an entry that went
// meanwhile (another rm at work on the same folder) is no error, as rm -f
// takes no notice of what is not there.
void remove_tree(const fs::path &p, bool force, std::error_code &ec)
{
    // Under -f a missing entry turns into success, which covers entries another rm removed
    // meanwhile.
    auto gone = [&] {
        if (force && ec == std::errc::no_such_file_or_directory)
            ec.clear();
    };
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || st.type() == fs::file_type::not_found)
        return gone();
    if (st.type() == fs::file_type::directory) {
        std::vector<fs::path> inside;
        // The folder's entries are gathered before any is removed, so the iterator never walks a
        // folder while it changes.
        for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
            inside.push_back(it->path());
        gone();
        // Stops at the first error. A folder whose child failed is left in place.
        for (size_t i = 0; !ec && i < inside.size(); i++)
            remove_tree(inside[i], force, ec);
        if (ec)
            return;
    }
    // A folder is removed last, once its entries are gone.
    fs::remove(p, ec);
    gone();
}

int cmd_rm(Run &r)
{
    std::vector<std::string> opts, ops;
    split_opts(r, opts, ops);
    bool force = has_flag(opts, 'f'), recursive = has_flag(opts, 'r') || has_flag(opts, 'R');
    int rc = 0;
    for (auto &p : ops) {
        fs::path real = bd_path(p);
        std::error_code ec;
        // symlink_status makes a dangling link count as present, so it is removed rather than
        // reported missing.
        if (!fs::exists(fs::symlink_status(real, ec))) {
            if (!force) {
                r.err << "rm: can't remove '" << p << "': No such file or directory\n";
                rc = 1;
            }
            continue;
        }
        // is_directory follows links, so a link to a folder also needs -r. remove_tree then
        // removes just the link.
        if (fs::is_directory(real, ec) && !recursive) {
            r.err << "rm: '" << p << "' is a directory\n";
            rc = 1;
            continue;
        }
        remove_tree(real, force, ec);
        if (ec) {
            r.err << "rm: can't remove '" << p << "': " << ec.message() << "\n";
            rc = 1;
        }
    }
    return rc;
}

int cmd_mkdir(Run &r)
{
    std::vector<std::string> opts, ops;
    split_opts(r, opts, ops);
    bool parents = has_flag(opts, 'p');
    int rc = 0;
    for (auto &p : ops) {
        std::error_code ec;
        fs::path real = bd_path(p);
        // Without -p, a folder that already exists makes create_directory return false, which is
        // an error. With -p it is fine.
        bool ok = parents ? (fs::create_directories(real, ec), !ec) : fs::create_directory(real, ec);
        if (!ok && !(parents && fs::is_directory(real, ec))) {
            r.err << "mkdir: can't create directory '" << p << "'\n";
            rc = 1;
        }
    }
    return rc;
}

int cmd_chmod(Run &r)
{
    if (r.args.size() != 3)
        return 1;
    char *end = nullptr;
    // The mode is read as octal digits only ("755"). A symbolic mode such as "u+x" exits 1 with no
    // message.
    long mode = strtol(r.args[1].c_str(), &end, 8);
    if (*end || mode < 0 || mode > 07777)
        return 1;
    // Changes the host file directly, not through the board's file calls.
    if (chmod(bd_path(r.args[2]).c_str(), (mode_t)mode) != 0) {
        r.err << "chmod: " << r.args[2] << ": " << strerror(errno) << "\n";
        return 1;
    }
    return 0;
}

// The command's exit code is whatever bd_sync returns.
int cmd_sync(Run &) { return bd_sync(); }

struct Command {
    const char *name;
    int (*run)(Run &);
};

// Commands are looked up by their exact name. A new command is a new row.
const Command kCommands[] = {
    {"mkfs.vfat", cmd_mkfs}, {"insmod", cmd_insmod}, {"rmmod", cmd_rmmod}, {"dumm", cmd_dumm},
    {"df", cmd_df},          {"ls", cmd_ls},         {"cp", cmd_cp},       {"chmod", cmd_chmod},
    {"mv", cmd_mv},          {"rm", cmd_rm},         {"mkdir", cmd_mkdir}, {"sync", cmd_sync},
};

} // namespace

bool module_loaded(const std::string &name)
{
    std::lock_guard<std::mutex> lock(g_module_lock);
    return g_modules.count(name) != 0;
}

} // namespace sim

using namespace sim;

int bd_system(const char *command)
{
    // A null command asks whether a shell exists, and 1 says yes, as system() answers.
    if (!command)
        return 1; // a shell is available
    ensure_started();
    // A struck call returns exit status 1 without running or logging the command.
    if (shell_call_fails(command))
        return 1 << 8; // not run
    event("shell", "%s", command);
    BoardOwnCalls own; // what the command does is the shell's, not the firmware's
    Run r;
    std::string redirect;
    bool append = false;
    for (auto &w : split_words(command)) {
        // After a bare ">" or ">>" the next word is the target. "ls /dv > /tmp/x" and "ls /dv
        // >>/tmp/x" both end with redirect "/tmp/x".
        if (!redirect.empty() && redirect == ">") {
            redirect = w;
        } else if (w == ">" || w == ">>") {
            append = w == ">>";
            redirect = ">";
        } else if (w.size() > 1 && w[0] == '>') {
            // ">>name" appends and ">name" truncates.
            append = w.compare(0, 2, ">>") == 0;
            redirect = w.substr(append ? 2 : 1);
        } else {
            r.args.push_back(w);
        }
    }
    // An empty command, or a ">" left without a target, exits 2.
    if (r.args.empty() || redirect == ">")
        return 2 << 8;
    const Command *cmd = nullptr;
    for (auto &c : kCommands)
        if (r.args[0] == c.name)
            cmd = &c;
    if (!cmd) {
        event("shell", "%s: not found (127)", r.args[0].c_str());
        fprintf(stderr, "sh: %s: not found\n", r.args[0].c_str());
        return 127 << 8;
    }
    // The command runs with all of its output buffered. Standard output reaches the file or the
    // terminal only afterwards.
    int rc = cmd->run(r);
    std::string out = r.out.str();
    if (!redirect.empty()) {
        // The target is mapped through bd_path and opened with the host's fopen rather than
        // bd_open. If it cannot be created, the shell exits 1 and the command's error text is not
        // written.
        FILE *f = fopen(bd_path(redirect).c_str(), append ? "a" : "w");
        if (!f) {
            fprintf(stderr, "sh: can't create %s: %s\n", redirect.c_str(), strerror(errno));
            return 1 << 8;
        }
        fwrite(out.data(), 1, out.size(), f);
        fclose(f);
    } else {
        fwrite(out.data(), 1, out.size(), stdout);
    }
    std::string err = r.err.str();
    // Error text always goes to standard error; a redirect applies only to standard output.
    fwrite(err.data(), 1, err.size(), stderr);
    if (rc)
        event("shell", "%s: exit %d", r.args[0].c_str(), rc);
    // Returned as a wait status, with the exit code in bits 8 to 15: rc 1 becomes 256, and
    // WEXITSTATUS gives 1 back.
    return rc << 8;
}
