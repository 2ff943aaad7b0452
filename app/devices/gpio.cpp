// The GPIO lines through /dev/kxgpiodev.
#include "app/devices/gpio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "board/board.h"
#include "board/gpio_requests.h"
#include "board/request_names.h"
#include "mpi/common/refusal_run.h"

int g_gpio_fd = -1;

namespace {

constexpr const char *kGpioDev = "/dev/kxgpiodev";

// What each request does, for the line that tells its refusal.
struct GpioWhat {
    unsigned long request;
    const char *what;
};
constexpr GpioWhat kWhat[] = {
    {GPIO_REQ_DIRECTION, "set a line's direction"},
    {GPIO_REQ_SET_HIGH, "drive a line high (an LED on, a power or path line)"},
    {GPIO_REQ_SET_LOW, "drive a line low (an LED off, a power or path line)"},
    {GPIO_REQ_GET, "read a line (a key, the TV or USB cable, an LED)"},
    {GPIO_REQ_MUX, "set a line's function"},
};

// Each request on each line is told at its first refusal and then quiet
// until it works on that line again: the keys are read many times a second,
// and a dead line must not flood the console.
RefusalRun g_refused;

void gpio_told(unsigned long request, uint32_t gpio, bool refused, int err)
{
    if (!g_refused.tell(refused, gpio, request))
        return;
    const char *what = "";
    for (const GpioWhat &w : kWhat)
        if (w.request == request)
            what = w.what;
    printf("GPIO request %s (%s) on %u_%u refused: %s; told again once it has worked\n",
           request_said(kGpioDev, request).c_str(), what, gpio / 256, gpio % 256, strerror(err));
}

int gpio_request_send(unsigned long request, uint32_t gpio, uint32_t value, uint32_t *out = nullptr)
{
    if (g_gpio_fd < 0) {
        puts("Open /dev/kxgpiodev not open!");
        return -1;
    }
    gpio_request req = {gpio / 256, gpio % 256, value};
    const bool refused = bd_ioctl(g_gpio_fd, request, &req) != 0;
    gpio_told(request, gpio, refused, errno);
    if (refused)
        return -1;
    if (out)
        *out = req.value;
    return 0;
}

} // namespace

int open_gpio_dev(void)
{
    g_refused.reset(); // a new device: its refusals are new
    g_gpio_fd = bd_open(kGpioDev, O_RDWR);
    return g_gpio_fd;
}

int close_gpio_dev(void)
{
    if (g_gpio_fd >= 0)
        bd_close(g_gpio_fd);
    g_gpio_fd = -1;
    return 0;
}

int config_gpio(uint32_t gpio, uint32_t direction) { return gpio_request_send(GPIO_REQ_DIRECTION, gpio, direction); }
int muxtrl_gpio(uint32_t gpio, uint32_t function) { return gpio_request_send(GPIO_REQ_MUX, gpio, function); }

int set_gpio_value(uint32_t gpio, uint32_t level)
{
    // Only 1 drives the line high.
    return gpio_request_send(level == 1 ? GPIO_REQ_SET_HIGH : GPIO_REQ_SET_LOW, gpio, level);
}

int get_gpio_value(uint32_t gpio)
{
    uint32_t level = 10;
    if (gpio_request_send(GPIO_REQ_GET, gpio, level, &level) != 0)
        return -1;
    return (int)level;
}

int kx_gpio_init_func(void) { return 0; }
