// camsweep: fails each driver request and file call of one camera session in
// turn, one failure a run, and checks after each what the camera did.
//
//   camsweep census [-o OUTDIR]               the clean session's census
//   camsweep run [-j N] [-o OUTDIR] [--sample] every failure the census names
//                                             (or CI's fixed sample)
//   camsweep one [-o OUTDIR] 'LINE'           one run with LINE in board.conf
//                                             (a fail_once or fail_file_once
//                                             line, or any fault knob)
//
// Each run has a board root of its own below OUTDIR/runs (its socket in it),
// a copy of the card and the flash a clean seed boot left: two movies and two
// photos, whose sizes and hashes are kept. A run's root is kept when a check
// did not hold, and always by `one`. The table goes to standard output and to
// OUTDIR/report.txt; the exit status is 0 when every check held.
#include "tools/sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "mpi/audio/ai/ai_requests.h"
#include "mpi/video/sys/sys_requests.h"
#include "mpi/video/venc/venc_requests.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace sweep;

namespace {

// A call made more often than this is made per picture or per frame: it is
// also failed at a quarter, half and three quarters of its occurrences.
constexpr unsigned kManyCalls = 12;
// A failure past the last call a run made is made again at that run's last.
constexpr int kUnreachedTries = 3;

// CI's sample: each kind of step once, its occurrence fixed.
std::string request_line(unsigned long request, unsigned k)
{
    char line[64];
    snprintf(line, sizeof line, "fail_once = 0x%08lX %u", request, k);
    return line;
}

std::vector<std::string> sample_faults()
{
    return {
        request_line(VENC_CREATE_CHN_CTRL, 1),   // a create: record mode 1's encoder channel
        request_line(AI_ENABLE_CTRL, 1),         // an enable: the audio input device
        request_line(SYS_BIND_CTRL, 1),          // a bind
        request_line(SYS_UNBIND_CTRL, 1),        // and its undo, at record mode 1's stop
        request_line(VENC_GET_STREAM_CTRL, 20),  // per picture, inside the first recording
        request_line(VENC_DESTROY_CHN_CTRL, 1),  // a destroy at the first mode switch
        "fail_file_once = write 40",             // inside the first movie
        "fail_file_once = write:ENOSPC 60",
        "fail_file_once = fsync 1",
        "fail_file_once = rename 1",
        "fail_file_once = remove 2",             // the first movie's backup index, at its end
        "fail_file_once = open 1",
    };
}

std::vector<unsigned> occurrences(unsigned count)
{
    std::set<unsigned> k = {1, 2, count};
    if (count >= kManyCalls)
        k.insert({count / 4, count / 2, count * 3 / 4});
    k.erase(0);
    std::vector<unsigned> out;
    for (unsigned v : k)
        if (v <= count)
            out.push_back(v);
    return out;
}

// The file calls first: few, and what a user's files hang on.
std::vector<std::string> census_faults(const Census &c)
{
    std::vector<std::string> out;
    for (auto &f : c.files)
        for (unsigned k : occurrences(f.second)) {
            out.push_back("fail_file_once = " + f.first + " " + std::to_string(k));
            if (f.first == "write")
                out.push_back("fail_file_once = write:ENOSPC " + std::to_string(k));
        }
    for (auto &r : c.requests)
        for (unsigned k : occurrences(r.second))
            out.push_back(request_line(r.first, k));
    return out;
}

// The same failure at the last call of its kind that `run`'s own first boot
// made, when the failure asked for a later one the session never reached (a
// loaded host codes fewer pictures than the census's run did); "" when the
// run made none of that kind or the failure is not past its last.
std::string at_last_reached(const Run &run)
{
    std::istringstream in(run.fault);
    std::string key, eq, what;
    unsigned long k = 0;
    if (!(in >> key >> eq >> what >> k))
        return "";
    const Census made = read_census(run.root + "/census.1.txt");
    unsigned count = 0;
    if (key == "fail_once") {
        auto it = made.requests.find((uint32_t)strtoul(what.c_str(), nullptr, 0));
        count = it == made.requests.end() ? 0 : it->second;
    } else if (key == "fail_file_once") {
        auto it = made.files.find(what.substr(0, what.find(':')));
        count = it == made.files.end() ? 0 : it->second;
    }
    if (count == 0 || count >= k)
        return "";
    return key + " = " + what + " " + std::to_string(count);
}

std::string slug(const std::string &fault, size_t n)
{
    std::string s = std::to_string(n);
    s.insert(0, 4 - std::min<size_t>(4, s.size()), '0');
    s += '-';
    for (char ch : fault)
        if (isalnum((unsigned char)ch))
            s += ch;
        else if (s.back() != '_')
            s += '_';
    return s;
}

bool all_held(const std::vector<Verdict> &v)
{
    for (const Verdict &x : v)
        if (!x.held)
            return false;
    return true;
}

// One row of the table: the failure, a mark per check, the first reason.
std::string row(const Run &run, const std::vector<Verdict> &v)
{
    char head[64];
    snprintf(head, sizeof head, "%-40s", run.fault.empty() ? "(clean)" : run.fault.c_str());
    std::string r = head;
    std::string why;
    for (const Verdict &x : v) {
        char cell[16];
        snprintf(cell, sizeof cell, " %-*s", (int)std::max<size_t>(4, strlen(x.name)), x.held ? "ok" : "FAIL");
        r += cell;
        if (!x.held && why.empty())
            why = std::string(x.name) + ": " + x.why;
    }
    char secs[16];
    snprintf(secs, sizeof secs, " %4.0fs", run.seconds);
    r += secs;
    std::string where;
    if (fault_fired(run, &where))
        r += "  [" + where + "]";
    if (!why.empty())
        r += "  " + why + "  (root " + run.root + ")";
    return r;
}

std::string header()
{
    std::string h;
    char head[64];
    snprintf(head, sizeof head, "%-40s", "failure");
    h = head;
    for (const char *n : {"fired", "alive", "seeded kept", "media whole", "blink", "told", "recovers"}) {
        char cell[16];
        snprintf(cell, sizeof cell, " %-*s", (int)std::max<size_t>(4, strlen(n)), n);
        h += cell;
    }
    h += "  time";
    return h;
}

struct Options {
    std::string command, out = "sweep-out", line;
    unsigned jobs = 0;
    bool sample = false;
};

int usage()
{
    fprintf(stderr, "usage: camsweep census [-o OUTDIR]\n"
                    "       camsweep run [-j N] [-o OUTDIR] [--sample]\n"
                    "       camsweep one [-o OUTDIR] 'fail_once = REQUEST K'\n");
    return 2;
}

bool seed(Setup &setup, const Options &o)
{
    printf("seeding the card (a clean boot) in %s/seed\n", o.out.c_str());
    fflush(stdout);
    if (!make_seed(setup, o.out + "/seed"))
        return false;
    printf("seeded: %zu files\n", setup.seeded.size());
    return true;
}

// The clean session, its census printed and kept as OUTDIR/census.txt.
bool clean_run(const Setup &setup, const Options &o, Run &clean, Census &census)
{
    clean = run_session(setup, o.out + "/runs/clean", "");
    const std::vector<Verdict> v = check_run(setup, clean, nullptr);
    printf("%s\n%s\n", header().c_str(), row(clean, v).c_str());
    census = read_census(clean.root + "/census.1.txt");
    if (census.read) {
        std::error_code ec;
        fs::copy_file(clean.root + "/census.1.txt", o.out + "/census.txt", fs::copy_options::overwrite_existing, ec);
    }
    if (!all_held(v)) {
        fprintf(stderr, "camsweep: the clean session does not pass its own checks\n");
        return false;
    }
    return true;
}

int do_census(const Setup &setup, const Options &o)
{
    Run clean;
    Census census;
    if (!clean_run(setup, o, clean, census))
        return 1;
    if (!census.read) {
        fprintf(stderr, "camsweep: the board wrote no census.txt\n");
        return 1;
    }
    printf("%s", read_text(o.out + "/census.txt").c_str());
    printf("census: %zu requests, %zu file calls; %zu failures to try; the session took %.0f s\n",
           census.requests.size(), census.files.size(), census_faults(census).size(), clean.seconds);
    return 0;
}

// The failures `faults`, o.jobs at a time. Without a clean run yet (`clean`
// not run), it runs as the pool's first job, beside the failures, whose
// checks wait for it: the sample's budget has no room for it alone.
int do_runs(const Setup &setup, const Options &o, const std::vector<std::string> &faults, Run &clean,
            bool clean_done, bool keep_all)
{
    const auto t0 = Clock::now();
    std::vector<std::string> jobs = faults;
    if (!clean_done)
        jobs.insert(jobs.begin(), "");
    std::vector<Run> runs(jobs.size());
    std::vector<std::vector<Verdict>> verdicts(jobs.size());
    std::atomic<size_t> next{0};
    std::mutex print;
    std::condition_variable clean_ready;
    bool clean_held = true;
    std::ofstream report(o.out + "/report.txt", std::ios::trunc);
    report << header() << "\n";
    printf("%zu failures, %u at a time\n%s\n", faults.size(), o.jobs, header().c_str());
    fflush(stdout);
    auto show = [&](const Run &run, const std::vector<Verdict> &v) {
        printf("%s\n", row(run, v).c_str());
        fflush(stdout);
        report << row(run, v) << "\n";
        report.flush();
    };
    auto worker = [&] {
        for (size_t i; (i = next++) < jobs.size();) {
            if (jobs[i].empty()) {
                Run ran = run_session(setup, o.out + "/runs/clean", "");
                const std::vector<Verdict> v = check_run(setup, ran, nullptr);
                std::lock_guard<std::mutex> lock(print);
                clean = ran;
                clean_done = true;
                clean_held = all_held(v);
                show(clean, v);
                clean_ready.notify_all();
                continue;
            }
            runs[i] = run_session(setup, o.out + "/runs/" + slug(jobs[i], i), jobs[i]);
            // The run made again is a session of its own, as short of calls
            // as the first may have been: again at its own last, a few times.
            for (int tries = 0; tries < kUnreachedTries && !fault_fired(runs[i], nullptr); tries++) {
                const std::string again = at_last_reached(runs[i]);
                if (again.empty())
                    break;
                std::error_code ec;
                fs::remove_all(runs[i].root, ec);
                runs[i] = run_session(setup, o.out + "/runs/" + slug(again, i), again);
            }
            {
                std::unique_lock<std::mutex> lock(print);
                clean_ready.wait(lock, [&] { return clean_done; });
            }
            verdicts[i] = check_run(setup, runs[i], &clean);
            const bool held = all_held(verdicts[i]);
            std::error_code ec;
            if (held && !keep_all)
                fs::remove_all(runs[i].root, ec);
            std::lock_guard<std::mutex> lock(print);
            show(runs[i], verdicts[i]);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned j = 0; j < o.jobs; j++)
        pool.emplace_back(worker);
    for (std::thread &t : pool)
        t.join();
    size_t held = 0;
    for (size_t i = 0; i < jobs.size(); i++)
        held += !jobs[i].empty() && all_held(verdicts[i]);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    char summary[160];
    snprintf(summary, sizeof summary, "%zu failures tried, %zu held, %zu did not; %.0f s", faults.size(), held,
             faults.size() - held, secs);
    printf("%s\n", summary);
    report << summary << "\n";
    if (!clean_held) {
        fprintf(stderr, "camsweep: the clean session does not pass its own checks\n");
        return 1;
    }
    return held == faults.size() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (argc < 2)
        return usage();
    o.command = argv[1];
    for (int i = 2; i < argc; i++) {
        if (!strcmp(argv[i], "-o") && i + 1 < argc)
            o.out = argv[++i];
        else if (!strcmp(argv[i], "-j") && i + 1 < argc)
            o.jobs = (unsigned)atoi(argv[++i]);
        else if (!strcmp(argv[i], "--sample"))
            o.sample = true;
        else if (o.command == "one" && o.line.empty())
            o.line = argv[i];
        else
            return usage();
    }
    if (o.jobs == 0)
        o.jobs = std::max(1u, std::thread::hardware_concurrency());
    Setup setup;
    setup.sample = o.sample;
    setup.camera = (fs::path(argv[0]).parent_path() / "camera").string();
    if (access(setup.camera.c_str(), X_OK) != 0) {
        fprintf(stderr, "camsweep: no camera binary at %s\n", setup.camera.c_str());
        return 1;
    }
    std::error_code ec;
    fs::create_directories(o.out, ec);
    o.out = fs::absolute(o.out, ec).lexically_normal().string();
    fs::remove_all(o.out + "/runs", ec);
    if (o.command != "census" && o.command != "run" && o.command != "one")
        return usage();
    if (o.command == "one" && o.line.empty())
        return usage();
    if (!seed(setup, o))
        return 1;
    if (o.command == "census")
        return do_census(setup, o);
    Run clean;
    Census census;
    if (o.command == "one")
        return do_runs(setup, o, {o.line}, clean, false, true);
    if (o.sample)
        return do_runs(setup, o, sample_faults(), clean, false, false);
    if (!clean_run(setup, o, clean, census))
        return 1;
    if (!census.read) {
        fprintf(stderr, "camsweep: the board wrote no census.txt: nothing to sweep\n");
        return 1;
    }
    return do_runs(setup, o, census_faults(census), clean, true, false);
}
