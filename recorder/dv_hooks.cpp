// The engine's questions to the application, and their answers without one.
#include "recorder/dv_hooks.h"

namespace {

bool no(void) { return false; }
void forget(const char *) {}
// Reports UINT64_MAX KiB and success, so the card never counts as below the MP4 thread's reserve.
bool plenty(uint64_t *kib)
{
    *kib = UINT64_MAX;
    return true;
}

constexpr DvAppHooks kAlone = {no, forget, plenty, no, no, no};

// Starts as the defaults, so dv_app_hooks answers before any registration.
DvAppHooks g_hooks = kAlone;

// A null member falls back to its default, so every hook in g_hooks can be called without a null
// check.
template <typename Fn> Fn or_alone(Fn given, Fn alone) { return given ? given : alone; }

} // namespace

// A second registration replaces every member; one it leaves null returns to the default, not the
// earlier hook.
void dv_register_app_hooks(const DvAppHooks &hooks)
{
    g_hooks.powering_off = or_alone(hooks.powering_off, kAlone.powering_off);
    g_hooks.running_file = or_alone(hooks.running_file, kAlone.running_file);
    g_hooks.card_free_kib = or_alone(hooks.card_free_kib, kAlone.card_free_kib);
    g_hooks.usb_host_may_claim = or_alone(hooks.usb_host_may_claim, kAlone.usb_host_may_claim);
    g_hooks.tv_out_on = or_alone(hooks.tv_out_on, kAlone.tv_out_on);
    g_hooks.record_mode = or_alone(hooks.record_mode, kAlone.record_mode);
}

const DvAppHooks &dv_app_hooks(void) { return g_hooks; }
