// camsweep's driver of one boot: its control lines to the board, what it
// reads of events.log and the console, the presses it judges and the steps
// it spans.
#include "tools/sweep_driver.h"

#include <algorithm>
#include <cstdlib>
#include <sys/socket.h>
#include <thread>

#include "tools/board_client.h"

namespace sweep {

namespace {

// The longest wait for a card-error blink.
constexpr double kBlinkSeconds = 8;

// One control line, its answer; a board that takes no answer past the
// longest key hold (10 s) is not waited on longer.
std::string control(const std::string &root, const std::string &line)
{
    int fd = board_client::connect_board(root);
    if (fd < 0)
        return "error: no board at " + root + "/board.sock";
    timeval limit{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string answer = board_client::exchange(fd, line);
    return answer.empty() ? "error: no answer within 15 s" : answer;
}

} // namespace

std::vector<std::string> Driver::events() const { return read_lines(root + "/events.log"); }
size_t Driver::event_count() const { return events().size(); }
std::string Driver::out() const { return read_text(root + "/out.txt"); }
void Driver::pause(double s) { std::this_thread::sleep_for(std::chrono::milliseconds((long)(s * 1000))); }

bool Driver::has_event(const std::string &text, size_t from) const
{
    const std::vector<std::string> all = events();
    for (size_t i = from; i < all.size(); i++)
        if (all[i].find(text) != std::string::npos)
            return true;
    return false;
}

bool Driver::said_since(const std::string &text, size_t from) const
{
    const std::string o = out();
    return o.find(text, std::min(from, o.size())) != std::string::npos;
}

// The keys are read again: the console's last word on them since `from`.
bool Driver::wait_keys_on(size_t from, double seconds)
{
    return wait_until(seconds, [&] {
        const std::string o = out();
        const size_t on = o.rfind(kKeysOn), off = o.rfind(kKeysOff);
        return on != std::string::npos && on >= from && (off == std::string::npos || off < on);
    });
}

// The keys are not held off since `from`: none taken away, or given back.
bool Driver::wait_keys_free(size_t from, double seconds)
{
    return wait_until(seconds, [&] {
        const std::string o = out();
        const size_t on = o.rfind(kKeysOn), off = o.rfind(kKeysOff);
        return off == std::string::npos || off < from || (on != std::string::npos && on > off);
    });
}

void Driver::send(const std::string &line)
{
    if (cam.ended()) {
        run.key_errors.push_back(line + ": the camera had ended");
        return;
    }
    const std::string answer = control(root, line);
    if (answer != "ok")
        run.key_errors.push_back(line + ": " + answer);
}

std::string Driver::leds()
{
    const std::string st = control(root, "status");
    const size_t at = st.find("leds=");
    return at == std::string::npos ? "" : st.substr(at + 5, st.find(' ', at) - at - 5);
}

long Driver::card_free_kb()
{
    const std::string st = control(root, "status");
    const size_t at = st.find("card_free_kb=");
    return at == std::string::npos ? -1 : atol(st.c_str() + at + 13);
}

bool Driver::wait_blink(size_t from)
{
    return wait_until(kBlinkSeconds, [&] {
        const std::vector<std::string> ev = events();
        return card_error_blink(ev, from, ev.size());
    });
}

Press Driver::press(const std::string &what, const Step &s) const
{
    Press p;
    p.what = what;
    p.boot = boot_index;
    p.event_from = s.event_from;
    p.out_from = s.out_from;
    return p;
}

void Driver::pressed(Press &p)
{
    // A press whose work failed is given its card-error blink before the
    // next key, whose own blink would take the LEDs from it.
    const std::string o = out();
    if (!p.made || said_work_failed(o.substr(std::min(p.out_from, o.size()))))
        wait_blink(p.event_from);
    p.event_to = event_count();
    p.out_to = out().size();
    run.presses.push_back(p);
}

bool Driver::seen_through()
{
    if (over || boot.fault.empty() || boot_index != run.fault_boot)
        return over;
    if (const char *to = setup.session->runs_to) {
        bool reached = false;
        for (const Step &st : boot.steps)
            reached = reached || st.name == to;
        if (!reached)
            return false;
    }
    const std::vector<std::string> ev = events();
    for (size_t i = 0; i < ev.size(); i++)
        if (is_fault_line(ev[i])) {
            // The steps so far have all ended: the failure's must have
            // another after it.
            const Step *s = step_of(boot, i);
            over = s && s + 1 < boot.steps.data() + boot.steps.size();
            break;
        }
    return over;
}

Step &Driver::begin(const std::string &name)
{
    boot.steps.push_back(Step{name, event_count(), 0, out().size(), 0, {}});
    return boot.steps.back();
}

void Driver::end(Step &s)
{
    // The census first: what the step made, before the spans close (the
    // board writes it at its end too).
    if (cam.ended() || control(root, "census") == "ok")
        s.census = read_census(root + "/census.txt");
    s.event_to = event_count();
    s.out_to = out().size();
}

} // namespace sweep
