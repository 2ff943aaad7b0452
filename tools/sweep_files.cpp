// camsweep's files: the card and flash a run starts from, copied with their
// holes, the preferences record changed in place, and the logs and census
// the board leaves, read back.
#include "tools/sweep_driver.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sweep {

namespace fs = std::filesystem;

// Reads the record, copies it into a DvSystemParam, lets `change` edit it and writes the whole
// record back; a file whose size is not exactly sizeof(DvSystemParam), a missing one (read as
// empty) included, is left untouched and gives false.
bool change_prefs(const std::string &root, void (*change)(DvSystemParam &))
{
    const std::string path = root + "/dv/config/DvConfigs.bin";
    std::string bytes = read_text(path);
    if (bytes.size() != sizeof(DvSystemParam))
        return false;
    DvSystemParam p;
    memcpy(&p, bytes.data(), sizeof p);
    change(p);
    write_file(path, std::string(reinterpret_cast<const char *>(&p), sizeof p));
    return true;
}

// Paths come back relative to the card, matched case-insensitively, so ".jpg" takes "DCIM/A.JPG"
// but not "DCIM/A.jpg.tmp"; an error ends the walk and returns what was found so far.
std::set<std::string> card_files(const std::string &root, const char *suffix)
{
    std::set<std::string> names;
    std::error_code ec;
    const std::string card = root + "/mnt/sdcard0";
    const size_t n = strlen(suffix);
    for (fs::recursive_directory_iterator it(card, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string p = it->path().string();
        if (it->is_regular_file(ec) && p.size() > n && strcasecmp(p.c_str() + p.size() - n, suffix) == 0)
            names.insert(p.substr(card.size() + 1));
    }
    return names;
}

void write_file(const std::string &path, const std::string &bytes)
{
    // Truncates any earlier content; a failed open or write is not reported.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

namespace {

// A copy that keeps a file's holes: the loop session's card holds large
// sparse movies, which a plain copy would write out in full for every run.
bool copy_sparse(const std::string &from, const std::string &to)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    struct stat st {};
    // The output gets its full size first, so every hole, the trailing one too, stays a hole and
    // only the data extents are written.
    bool ok = out >= 0 && fstat(in, &st) == 0 && ftruncate(out, st.st_size) == 0;
    std::vector<char> buf(1 << 20);
    for (off_t at = 0; ok && at < st.st_size;) {
        // The next data at or after `at`; failing here means only a hole is left to the end.
        const off_t data = lseek(in, at, SEEK_DATA);
        if (data < 0)
            break; // nothing but a hole to the end
        // The end of this data extent; the file's end counts as a hole.
        const off_t hole = lseek(in, data, SEEK_HOLE);
        ok = hole > data;
        for (off_t pos = data; ok && pos < hole;) {
            // Each extent is copied in reads of at most 1 MiB: a 3 MiB extent takes three reads
            // and three writes.
            const ssize_t n = pread(in, buf.data(), (size_t)std::min<off_t>((off_t)buf.size(), hole - pos), pos);
            // A read of zero bytes or a short write stops the copy as failed.
            ok = n > 0 && pwrite(out, buf.data(), (size_t)n, pos) == n;
            pos += n > 0 ? n : 0;
        }
        at = hole;
    }
    close(in);
    if (out >= 0 && close(out) != 0)
        ok = false;
    return ok;
}

} // namespace

bool copy_tree(const std::string &from, const std::string &to)
{
    std::error_code ec;
    fs::create_directories(to, ec);
    bool ok = !ec;
    // Directories are made and regular files copied; other kinds, such as symlinks, are skipped.
    // The first failed file ends the walk.
    for (fs::recursive_directory_iterator it(from, ec), end; ok && !ec && it != end; it.increment(ec)) {
        const std::string dst = to + "/" + fs::relative(it->path(), from).string();
        if (it->is_directory(ec))
            fs::create_directories(dst, ec);
        else if (it->is_regular_file(ec))
            ok = copy_sparse(it->path().string(), dst);
    }
    return ok && !ec;
}

// A missing file gives no lines.
std::vector<std::string> read_lines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint64_t file_hash(const std::string &path, uintmax_t *size)
{
    // FNV-1a: enough to see a changed byte.
    uint64_t h = 1469598103934665603ull;
    std::ifstream in(path, std::ios::binary);
    char buf[65536];
    uintmax_t n = 0;
    // The last, partial block fails the read but still has a gcount to hash.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); i++)
            h = (h ^ (unsigned char)buf[i]) * 1099511628211ull;
        n += (uintmax_t)in.gcount();
    }
    if (size)
        *size = n;
    return h;
}

// A missing census leaves `read` false. Each line is "kind name count": "request 1a 3" sets
// requests[0x1a] to 3. Malformed lines are skipped, and a repeated name keeps its last count.
Census read_census(const std::string &path)
{
    Census c;
    std::error_code ec;
    if (!fs::exists(path, ec))
        return c;
    c.read = true;
    for (const std::string &line : read_lines(path)) {
        char kind[16] = {}, name[64] = {};
        unsigned count = 0;
        if (sscanf(line.c_str(), "%15s %63s %u", kind, name, &count) != 3)
            continue;
        if (!strcmp(kind, "request"))
            c.requests[(uint32_t)strtoul(name, nullptr, 16)] = count;
        else if (!strcmp(kind, "file"))
            c.files[name] = count;
    }
    return c;
}

} // namespace sweep
