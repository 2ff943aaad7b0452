// camsweep: fails each driver request and file call of a camera session in
// turn, one failure a run (once, or lasting from then on), and checks after
// each what the camera did, as a user would see it.
//
//   camsweep census [--session NAME|all] [-o OUTDIR]
//                                  each session's clean run and its census
//   camsweep run [--session NAME|all] [-j N] [-o OUTDIR] [--seed N] [--sample]
//                                  every failure the sessions' censuses name
//                                  (or CI's fixed sample)
//   camsweep one [--session NAME] [-o OUTDIR] 'LINE' ['REPAIR LINE']
//                                  one run with LINE in the fault boot's
//                                  board.conf (and REPAIR LINE in the next's)
//
// Every run has a board root of its own below OUTDIR/runs (its socket in
// it), a copy of its session's seed: the card and flash a clean seed boot
// left (two movies and two photos, whose sizes and hashes are kept) and
// what the session adds. A run's root is kept when a check did not hold,
// and always by `one`. The table goes to standard output and to
// OUTDIR/report.txt; the exit status is 0 when every check held.
#include "tools/sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "board/request_names.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace sweep;

namespace {

// A failure past the last call a run made is made again at that run's last.
// A loaded host's run makes a few calls more or fewer than the one before,
// so each try may fall just short again: six make that a rare miss.
constexpr int kUnreachedTries = 6;
// Occurrences taken from the seed beside the 1st, 2nd and last: one for a
// call made a few times, two for one made per picture or per frame.
constexpr unsigned kFewCalls = 4, kManyCalls = 12;

struct Options {
    std::string command, out = "sweep-out", session = "all";
    std::vector<std::string> lines;
    unsigned jobs = 0; // 0: default_jobs
    uint64_t seed = 0;
    bool seed_given = false, sample = false;
};

// Runs at a time when -j is not given: the cores, times what a session's
// runs leave room for.
unsigned default_jobs(double runs_per_core)
{
    return std::max(1u, (unsigned)(std::max(1u, std::thread::hardware_concurrency()) * runs_per_core + 0.5));
}

// One job: a failure (none for the clean run) in one session.
struct Job {
    size_t session;
    std::string fault, repair;
};

// ---- which failures -------------------------------------------------------------------------

// The occurrences of one call kind a session's own steps made: ranges of
// the fault boot's cumulative census, step by step.
using Occurrences = std::map<std::string, std::set<unsigned>>; // "request 0x..." / "file CALL"

void add_range(Occurrences &o, const std::string &kind, unsigned from, unsigned to)
{
    for (unsigned k = from + 1; k <= to; k++)
        o[kind].insert(k);
}

Occurrences own_occurrences(const Session &s, const Run &clean)
{
    Occurrences o;
    if (clean.boots.size() <= clean.fault_boot)
        return o;
    Census before;
    for (const Step &st : clean.faulted().steps) {
        if (!st.census.read)
            continue;
        const bool own = s.own_steps.empty() ||
                         std::find(s.own_steps.begin(), s.own_steps.end(), st.name) != s.own_steps.end();
        if (own) {
            for (auto &[r, n] : st.census.requests)
                if (sweeps_request(s, r)) {
                    char kind[32];
                    snprintf(kind, sizeof kind, "request 0x%08X", r);
                    add_range(o, kind, before.requests.count(r) ? before.requests.at(r) : 0, n);
                }
            for (auto &[f, n] : st.census.files)
                add_range(o, "file " + f, before.files.count(f) ? before.files.at(f) : 0, n);
        }
        before = st.census;
    }
    return o;
}

std::string fault_line(const std::string &kind, bool lasting, unsigned k, bool full = false)
{
    const bool request = kind.compare(0, 8, "request ") == 0;
    std::string what = kind.substr(request ? 8 : 5);
    if (full)
        what += ":ENOSPC";
    const char *key = request ? (lasting ? "fail_from" : "fail_once") : (lasting ? "fail_file_from" : "fail_file_once");
    return std::string(key) + " = " + what + " " + std::to_string(k);
}

// Each kind once at its 1st, 2nd and last own occurrence and a few from the
// seed; lasting from its 1st and from a middle one (a kind made once fails
// from its 1st as once: not run twice). A write also as a full card.
std::vector<std::string> choose_faults(const Occurrences &occ, std::mt19937_64 &rng)
{
    std::vector<std::string> out;
    for (const auto &[kind, ks] : occ) {
        const std::vector<unsigned> all(ks.begin(), ks.end());
        if (all.empty())
            continue;
        std::set<unsigned> once = {all.front(), all.back()};
        if (all.size() > 1)
            once.insert(all[1]);
        const unsigned picks = all.size() >= kManyCalls ? 2 : all.size() >= kFewCalls ? 1 : 0;
        for (unsigned tries = 0; once.size() < std::min<size_t>(all.size(), 3 + picks) && tries < 64; tries++)
            once.insert(all[rng() % all.size()]);
        std::set<unsigned> lasting;
        if (all.size() > 1)
            lasting.insert(all.front());
        if (all.size() > 2)
            lasting.insert(all[1 + rng() % (all.size() - 2)]);
        const bool write = kind == "file write";
        for (unsigned k : once) {
            out.push_back(fault_line(kind, false, k));
            if (write)
                out.push_back(fault_line(kind, false, k, true));
        }
        for (unsigned k : lasting) {
            out.push_back(fault_line(kind, true, k));
            if (write)
                out.push_back(fault_line(kind, true, k, true));
        }
    }
    return out;
}

// The same failure at the last call of its kind that the run's own fault
// boot made, when the failure asked for a later one the session never
// reached (a loaded host codes fewer pictures than the census's run did);
// "" when the run made none of that kind or the failure is not past its last.
std::string at_last_reached(const Run &run)
{
    std::istringstream in(run.fault);
    std::string key, eq, what;
    unsigned long k = 0;
    if (!(in >> key >> eq >> what >> k))
        return "";
    const Census made = read_census(run.root + "/census." + std::to_string(run.fault_boot + 1) + ".txt");
    unsigned count = 0;
    if (key == "fail_once" || key == "fail_from") {
        auto it = made.requests.find((uint32_t)strtoul(what.c_str(), nullptr, 0));
        count = it == made.requests.end() ? 0 : it->second;
    } else {
        auto it = made.files.find(what.substr(0, what.find(':')));
        count = it == made.files.end() ? 0 : it->second;
    }
    if (count == 0 || count >= k)
        return "";
    return key + " = " + what + " " + std::to_string(count);
}

// A failure in a recording's stop left the next boot a repair: its opens
// and reads beyond the clean run's are the repair's. The failure again,
// each of those failing in turn at the repair's first.
std::vector<std::string> repair_faults(const Run &run, const Run &clean)
{
    std::vector<std::string> out;
    std::string where;
    if (run.fault.compare(0, 14, "fail_file_once") != 0 || !run.repair_fault.empty() ||
        !fault_fired(run, &where) || where.size() < 5 || where.compare(where.size() - 5, 5, " stop") != 0)
        return out;
    const size_t next = run.fault_boot + 1;
    if (run.boots.size() <= next || clean.boots.size() <= next || run.boots[next].steps.empty() ||
        clean.boots[next].steps.empty())
        return out;
    const Census &mine = run.boots[next].steps.front().census, &usual = clean.boots[next].steps.front().census;
    for (const char *call : {"open", "read"}) {
        const unsigned a = mine.files.count(call) ? mine.files.at(call) : 0;
        const unsigned b = usual.files.count(call) ? usual.files.at(call) : 0;
        if (a > b)
            out.push_back(std::string("fail_file_once = ") + call + " " + std::to_string(b + 1));
    }
    return out;
}

// A sample's line may give its occurrence as "+N": the Nth occurrence of
// that kind in the session's own steps, as its clean run made them. The
// line with the number; "" when the clean run made fewer.
std::string resolved(const std::string &fault, const Session &s, const Run &clean)
{
    const size_t plus = fault.rfind(" +");
    if (plus == std::string::npos)
        return fault;
    std::istringstream in(fault);
    std::string key, eq, what;
    in >> key >> eq >> what;
    const bool request = key == "fail_once" || key == "fail_from";
    const std::string kind = (request ? "request " : "file ") + what.substr(0, what.find(':'));
    const Occurrences occ = own_occurrences(s, clean);
    const unsigned n = (unsigned)atoi(fault.c_str() + plus + 2);
    auto it = occ.find(request ? "request " + std::string(what) : kind);
    if (request && it == occ.end()) {
        char k[32];
        snprintf(k, sizeof k, "request 0x%08lX", strtoul(what.c_str(), nullptr, 0));
        it = occ.find(k);
    }
    if (it == occ.end() || n == 0 || n > it->second.size())
        return "";
    return fault.substr(0, plus) + " " + std::to_string(*std::next(it->second.begin(), n - 1));
}

// ---- the table ---------------------------------------------------------------------------------

bool all_held(const std::vector<Verdict> &v)
{
    for (const Verdict &x : v)
        if (!x.held)
            return false;
    return true;
}

std::string slug(const std::string &session, const std::string &fault, size_t n)
{
    std::string s = session + "-" + std::to_string(n) + "-";
    for (char ch : fault)
        if (isalnum((unsigned char)ch))
            s += ch;
        else if (s.back() != '_')
            s += '_';
    return s;
}

std::string cells(const std::vector<std::string> &marks)
{
    std::string r;
    const std::vector<const char *> names = check_names();
    for (size_t i = 0; i < names.size(); i++) {
        char cell[24];
        snprintf(cell, sizeof cell, " %-*s", (int)std::max<size_t>(4, strlen(names[i])), marks[i].c_str());
        r += cell;
    }
    return r;
}

std::string header()
{
    char head[80];
    snprintf(head, sizeof head, "%-12s %-44s", "session", "failure");
    std::vector<std::string> names;
    for (const char *n : check_names())
        names.push_back(n);
    return head + cells(names) + "  time";
}

// One row of the table: the failure, a mark per check, the first reason.
std::string row(const Session &s, const Run &run, const std::vector<Verdict> &v)
{
    std::string fault = run.fault.empty() ? "(clean)" : run.fault;
    if (!run.repair_fault.empty())
        fault += " + " + run.repair_fault;
    char head[96];
    snprintf(head, sizeof head, "%-12s %-44s", s.name, fault.c_str());
    std::vector<std::string> marks;
    std::string why;
    std::string notes;
    for (const Verdict &x : v) {
        marks.push_back(x.held ? "ok" : "FAIL");
        if (!x.held && why.empty())
            why = std::string(x.name) + ": " + x.why;
        if (x.held && x.why.compare(0, 6, "note: ") == 0)
            notes += "  (" + x.why + ")";
    }
    char secs[16];
    snprintf(secs, sizeof secs, " %4.0fs", run.seconds);
    std::string r = head + cells(marks) + secs;
    std::string where;
    if (fault_fired(run, &where))
        r += "  [" + where + "]";
    if (!why.empty())
        r += "  " + why + "  (root " + run.root + ")";
    return r + notes;
}

// ---- the runs -----------------------------------------------------------------------------------

struct Pool {
    const Options &o;
    std::vector<Setup> &setups;
    std::vector<Run> &cleans;          // per session
    std::vector<bool> clean_done;      // per session
    std::deque<Job> queue;
    std::mutex lock;
    std::condition_variable changed;
    size_t busy = 0;
    std::ofstream report;
    size_t tried = 0, held = 0;
    std::vector<size_t> tried_by, held_by;
    bool keep_all = false, clean_held = true, follow_repairs = true;
    std::atomic<size_t> numbered{0}; // each run's root a name of its own

    Pool(const Options &opt, std::vector<Setup> &s, std::vector<Run> &c)
        : o(opt), setups(s), cleans(c), clean_done(s.size(), false), tried_by(s.size()), held_by(s.size())
    {
    }

    void show(const std::string &line)
    {
        printf("%s\n", line.c_str());
        fflush(stdout);
        report << line << "\n";
        report.flush();
    }

    Run run_one(Job j, size_t n)
    {
        const Setup &setup = setups[j.session];
        const std::string name = setup.session->name;
        if (j.fault.empty())
            return run_session(setup, o.out + "/runs/" + name + "-clean", "");
        if (j.fault.find(" +") != std::string::npos) {
            {
                std::unique_lock<std::mutex> l(lock);
                changed.wait(l, [&] { return (bool)clean_done[j.session]; });
            }
            const std::string line = resolved(j.fault, *setup.session, cleans[j.session]);
            Run none;
            none.fault = j.fault;
            none.root = o.out + "/runs/" + slug(name, j.fault, n);
            if (line.empty())
                return none; // its checks say the session made no such call
            j.fault = line;
        }
        Run run = run_session(setup, o.out + "/runs/" + slug(name, j.fault + j.repair, n), j.fault, j.repair);
        // The run made again is a session of its own, as short of calls as
        // the first may have been: again at its own last, a few times.
        for (int tries = 0; tries < kUnreachedTries && !fault_fired(run, nullptr); tries++) {
            const std::string again = at_last_reached(run);
            if (again.empty())
                break;
            std::error_code ec;
            fs::remove_all(run.root, ec);
            run = run_session(setup, o.out + "/runs/" + slug(name, again + j.repair, n), again, j.repair);
        }
        return run;
    }

    void worker()
    {
        for (size_t n;;) {
            Job j;
            {
                std::unique_lock<std::mutex> l(lock);
                changed.wait(l, [&] { return !queue.empty() || busy == 0; });
                if (queue.empty())
                    return;
                j = queue.front();
                queue.pop_front();
                busy++;
                n = ++numbered;
            }
            Run run = run_one(j, n);
            const Setup &setup = setups[j.session];
            if (j.fault.empty()) {
                const std::vector<Verdict> v = check_run(setup, run, nullptr);
                std::lock_guard<std::mutex> l(lock);
                cleans[j.session] = run;
                clean_done[j.session] = true;
                clean_held = clean_held && all_held(v);
                show(row(*setup.session, run, v));
                busy--;
                changed.notify_all();
                continue;
            }
            {
                std::unique_lock<std::mutex> l(lock);
                changed.wait(l, [&] { return (bool)clean_done[j.session]; });
            }
            const Run &clean = cleans[j.session];
            const std::vector<Verdict> v = check_run(setup, run, &clean);
            const bool ok = all_held(v);
            const std::vector<std::string> more = follow_repairs ? repair_faults(run, clean) : std::vector<std::string>{};
            std::error_code ec;
            if (ok && !keep_all)
                fs::remove_all(run.root, ec);
            std::lock_guard<std::mutex> l(lock);
            for (const std::string &r : more)
                queue.push_back({j.session, run.fault, r});
            tried++;
            held += ok;
            tried_by[j.session]++;
            held_by[j.session] += ok;
            show(row(*setup.session, run, v));
            busy--;
            changed.notify_all();
        }
    }

    void go(unsigned jobs)
    {
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < jobs; i++)
            threads.emplace_back([this] { worker(); });
        for (std::thread &t : threads)
            t.join();
    }
};

int usage()
{
    fprintf(stderr, "usage: camsweep census [--session NAME|all] [-o OUTDIR]\n"
                    "       camsweep run [--session NAME|all] [-j N] [-o OUTDIR] [--seed N] [--sample]\n"
                    "       camsweep one [--session NAME] [-o OUTDIR] 'fail_once = REQUEST K' ['REPAIR LINE']\n"
                    "sessions:");
    for (const Session &s : sessions())
        fprintf(stderr, " %s", s.name);
    fprintf(stderr, "\n");
    return 2;
}

std::vector<size_t> chosen_sessions(const Options &o)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < sessions().size(); i++)
        if (o.session == "all" || o.session == sessions()[i].name)
            out.push_back(i);
    return out;
}

std::string summary(const char *what, size_t tried, size_t held, double secs)
{
    char line[200];
    snprintf(line, sizeof line, "%s: %zu failures tried, %zu held, %zu did not; %.0f s", what, tried, held,
             tried - held, secs);
    return line;
}

// The clean run of each chosen session, then their failures, a session at
// a time, each session's time printed.
int sweep_sessions(const Options &o, std::vector<Setup> &setups, bool census_only)
{
    std::vector<Run> cleans(setups.size());
    std::mt19937_64 rng(o.seed);
    size_t tried = 0, held = 0;
    bool clean_held = true;
    std::ofstream all(o.out + "/report.txt", std::ios::trunc);
    all << header() << "\n";
    printf("%s\n", header().c_str());
    for (size_t i = 0; i < setups.size(); i++) {
        const auto t0 = Clock::now();
        Pool pool(o, setups, cleans);
        pool.report.open(o.out + "/report." + setups[i].session->name + ".txt", std::ios::trunc);
        pool.queue.push_back({i, "", ""});
        pool.go(1);
        const Run &clean = cleans[i];
        clean_held = clean_held && pool.clean_held;
        const std::vector<std::string> faults = choose_faults(own_occurrences(*setups[i].session, clean), rng);
        if (census_only) {
            printf("%s: %zu failures to try; the session took %.0f s\n", setups[i].session->name, faults.size(),
                   clean.seconds);
            continue;
        }
        const unsigned jobs = o.jobs ? o.jobs : default_jobs(setups[i].session->runs_per_core);
        printf("%s: %zu failures, %u at a time\n", setups[i].session->name, faults.size(), jobs);
        for (const std::string &f : faults)
            pool.queue.push_back({i, f, ""});
        pool.go(jobs);
        const std::string line =
            summary(setups[i].session->name, pool.tried, pool.held,
                    std::chrono::duration<double>(Clock::now() - t0).count());
        pool.show(line);
        all << read_text(o.out + "/report." + std::string(setups[i].session->name) + ".txt");
        tried += pool.tried;
        held += pool.held;
    }
    if (!clean_held) {
        fprintf(stderr, "camsweep: a clean session does not pass its own checks\n");
        return 1;
    }
    return held == tried ? 0 : 1;
}

// CI's sample, or `one`: every chosen session's clean run and the given
// failures in one pool, a failure's checks waiting for its session's clean run.
int sweep_fixed(const Options &o, std::vector<Setup> &setups, const std::vector<std::vector<std::string>> &faults,
                bool keep_all)
{
    const auto t0 = Clock::now();
    std::vector<Run> cleans(setups.size());
    Pool pool(o, setups, cleans);
    pool.keep_all = keep_all;
    pool.follow_repairs = false;
    pool.report.open(o.out + "/report.txt", std::ios::trunc);
    pool.show(header());
    // A session's clean run, then its failures, in the table's order (the
    // longest session first).
    for (size_t i = 0; i < setups.size(); i++) {
        pool.queue.push_back({i, "", ""});
        for (const std::string &f : faults[i])
            pool.queue.push_back({i, f, o.lines.size() > 1 ? o.lines[1] : ""});
    }
    pool.go(o.jobs ? o.jobs : default_jobs(1));
    pool.show(summary("all", pool.tried, pool.held, std::chrono::duration<double>(Clock::now() - t0).count()));
    if (!pool.clean_held) {
        fprintf(stderr, "camsweep: a clean session does not pass its own checks\n");
        return 1;
    }
    return pool.held == pool.tried ? 0 : 1;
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
        else if (!strcmp(argv[i], "--session") && i + 1 < argc)
            o.session = argv[++i];
        else if (!strcmp(argv[i], "--seed") && i + 1 < argc) {
            o.seed = strtoull(argv[++i], nullptr, 10);
            o.seed_given = true;
        } else if (!strcmp(argv[i], "--sample"))
            o.sample = true;
        else if (o.command == "one" && o.lines.size() < 2)
            o.lines.push_back(argv[i]);
        else
            return usage();
    }
    if (o.command != "census" && o.command != "run" && o.command != "one")
        return usage();
    if (o.command == "one" && (o.lines.empty() || o.session == "all"))
        o.session = o.session == "all" ? "main" : o.session;
    if (o.command == "one" && o.lines.empty())
        return usage();
    if (o.session != "all" && !find_session(o.session))
        return usage();
    if (!o.seed_given)
        o.seed = std::random_device{}() ^ (uint64_t)Clock::now().time_since_epoch().count();
    Setup base;
    base.sample = o.sample;
    base.camera = (fs::path(argv[0]).parent_path() / "camera").string();
    if (access(base.camera.c_str(), X_OK) != 0) {
        fprintf(stderr, "camsweep: no camera binary at %s\n", base.camera.c_str());
        return 1;
    }
    std::error_code ec;
    fs::create_directories(o.out, ec);
    o.out = fs::absolute(o.out, ec).lexically_normal().string();
    fs::remove_all(o.out + "/runs", ec);
    if (o.command == "run" && !o.sample)
        printf("seed %llu (--seed %llu repeats this run's failures)\n", (unsigned long long)o.seed,
               (unsigned long long)o.seed);
    printf("seeding the card (a clean boot) in %s/seed\n", o.out.c_str());
    fflush(stdout);
    base.session = &sessions().front();
    if (!make_seed(base, o.out + "/seed"))
        return 1;
    std::vector<Setup> setups;
    std::vector<std::vector<std::string>> fixed;
    for (size_t i : chosen_sessions(o)) {
        Setup s = base;
        s.session = &sessions()[i];
        if (!prepare_session(s, base.seed_root, o.out + "/seed-" + s.session->name))
            return 1;
        setups.push_back(s);
        fixed.push_back(o.command == "one" ? std::vector<std::string>{o.lines[0]} : s.session->sample);
    }
    printf("seeded: %zu files; sessions:", base.seeded.size());
    for (const Setup &s : setups)
        printf(" %s", s.session->name);
    printf("\n");
    fflush(stdout);
    if (o.command == "one")
        return sweep_fixed(o, setups, fixed, true);
    if (o.sample)
        return sweep_fixed(o, setups, fixed, false);
    return sweep_sessions(o, setups, o.command == "census");
}
