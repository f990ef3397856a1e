/* A Wayland client as a launcher is one: it maps a small window, waits for
 * the keyboard focus, asks the compositor for an xdg-activation token with
 * that focus's serial, prints "token TOKEN", then "focus lost" when another
 * window takes the keyboard, and stays until it is killed. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

/* Plays one side of a focus test: it puts up a plain window, gets a token for it and reports on
   stdout, where another process can read along. Control alternates between main and the listeners:
   main sends requests and waits in dispatch loops, while the callbacks only set the static
   variables that end those loops. The order is fixed by the protocol: globals, then the first
   configure, then a buffer, then the focus, then the token. The exit code tells which stage
   failed, from 1 for no display to 4 for no token. */
static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* wm;
static struct wl_seat* seat;
static struct xdg_activation_v1* activation;
/* Serial of the latest keyboard enter; main reads it only while focused is set, so it belongs to
   the current focus. */
static uint32_t serial;
static int focused, configured;
/* NULL until the compositor has answered; both main's last wait and on_leave use it as the sign
   that the token is there. */
static char* token;

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* iface, uint32_t version) {
    (void)data;
    (void)version;
    /* Globals are announced one by one in no promised order, so each is matched by name. Whatever
       stays NULL is caught by main after its first roundtrip. */
    if (!strcmp(iface, wl_compositor_interface.name))
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (!strcmp(iface, wl_shm_interface.name))
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (!strcmp(iface, xdg_wm_base_interface.name))
        wm = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    else if (!strcmp(iface, wl_seat_interface.name))
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 5);
    else if (!strcmp(iface, xdg_activation_v1_interface.name))
        activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
}
static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static void on_ping(void* data, struct xdg_wm_base* base, uint32_t s) {
    (void)data;
    /* The pong must carry the ping's own serial, or the compositor may take the client for hung. */
    xdg_wm_base_pong(base, s);
}
static const struct xdg_wm_base_listener wm_listener = {on_ping};

static void on_surface_configure(void* data, struct xdg_surface* surface, uint32_t s) {
    (void)data;
    /* xdg-shell wants the first configure acknowledged before a buffer is attached, so main holds
       its pixels back until configured is set. */
    xdg_surface_ack_configure(surface, s);
    configured = 1;
}
static const struct xdg_surface_listener surface_listener = {on_surface_configure};

/* The suggested size is ignored: the window stays 120 by 120. */
static void on_toplevel_configure(void* d, struct xdg_toplevel* t, int32_t w, int32_t h, struct wl_array* a) {
    (void)d, (void)t, (void)w, (void)h, (void)a;
}
static void on_toplevel_close(void* d, struct xdg_toplevel* t) { (void)d, (void)t; }
static const struct xdg_toplevel_listener toplevel_listener = {on_toplevel_configure, on_toplevel_close};

static void on_keymap(void* d, struct wl_keyboard* k, uint32_t f, int32_t fd, uint32_t size) {
    (void)d, (void)k, (void)f, (void)size;
    /* The descriptor belongs to the client with each keymap event, and would leak if it were not
       closed here. */
    close(fd);
}
static void on_enter(void* d, struct wl_keyboard* k, uint32_t s, struct wl_surface* surface, struct wl_array* keys) {
    (void)d, (void)k, (void)surface, (void)keys;
    serial = s;
    focused = 1;
}
static void on_leave(void* d, struct wl_keyboard* k, uint32_t s, struct wl_surface* surface) {
    (void)d, (void)k, (void)s, (void)surface;
    focused = 0;
    /* A focus lost before the token came is not reported; main's focus loop deals with that case. */
    if (token) {
        printf("focus lost\n");
        fflush(stdout);
    }
}
static void on_key(void* d, struct wl_keyboard* k, uint32_t s, uint32_t t, uint32_t key, uint32_t state) {
    (void)d, (void)k, (void)s, (void)t, (void)key, (void)state;
}
static void on_modifiers(void* d, struct wl_keyboard* k, uint32_t s, uint32_t a, uint32_t b, uint32_t c, uint32_t g) {
    (void)d, (void)k, (void)s, (void)a, (void)b, (void)c, (void)g;
}
static void on_repeat(void* d, struct wl_keyboard* k, int32_t rate, int32_t delay) { (void)d, (void)k, (void)rate, (void)delay; }
/* libwayland picks the handler by its position, so the order must be that of the protocol's
   events, and it aborts on an empty slot. That is why events of no interest have handlers too. */
static const struct wl_keyboard_listener keyboard_listener = {on_keymap, on_enter, on_leave, on_key, on_modifiers, on_repeat};

static void on_done(void* d, struct xdg_activation_token_v1* t, const char* text) {
    (void)d, (void)t;
    /* The text lives only as long as the callback, hence the copy. */
    token = strdup(text);
}
static const struct xdg_activation_token_v1_listener token_listener = {on_done};

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    /* The compositor answers in order, so once the roundtrip returns every global it had has been
       through on_global. */
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wm || !seat || !activation) {
        fprintf(stderr, "the compositor lacks a global (xdg_activation_v1?)\n");
        return 2;
    }
    xdg_wm_base_add_listener(wm, &wm_listener, NULL);
    /* Listening starts before the window is mapped, so the first enter cannot slip by. */
    wl_keyboard_add_listener(wl_seat_get_keyboard(seat), &keyboard_listener, NULL);
    struct wl_surface* surface = wl_compositor_create_surface(compositor);
    struct xdg_surface* xs = xdg_wm_base_get_xdg_surface(wm, surface);
    xdg_surface_add_listener(xs, &surface_listener, NULL);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_title(toplevel, "activation-token-client");
    /* This commit carries no buffer on purpose: it asks for the first configure. */
    wl_surface_commit(surface);
    while (!configured && wl_display_dispatch(display) != -1) {
    }
    /* 120 * 120 pixels of 4 bytes make 57600 bytes, in rows of 480. */
    const int width = 120, height = 120, size = width * height * 4;
    const int fd = memfd_create("buffer", 0);
    if (fd < 0 || ftruncate(fd, size) != 0)
        return 3;
    /* The mapping is shared, so the compositor sees the pixels through the same descriptor. */
    uint32_t* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    for (int i = 0; i < width * height; ++i)
        pixels[i] = 0xffc04040;
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    struct wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
    wl_surface_attach(surface, buffer, 0, 0);
    /* With a buffer attached this commit maps the window, which can now be given the focus. */
    wl_surface_commit(surface);
    /* The focus must stay a moment: a window of another client that maps
     * just then would take it, and the token with it. */
    for (;;) {
        while (!focused && wl_display_dispatch(display) != -1) {
        }
        /* Events pile up unread during the sleep, and the roundtrip then delivers them. If a leave
           was among them, focused is 0 again and the wait starts over with the next enter's
           serial. */
        usleep(300000);
        wl_display_roundtrip(display);
        if (focused)
            break;
    }
    struct xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(request, &token_listener, NULL);
    /* Serial, seat and surface must be set before the commit, which closes the request; the answer
       arrives in on_done. */
    xdg_activation_token_v1_set_serial(request, serial, seat);
    xdg_activation_token_v1_set_surface(request, surface);
    xdg_activation_token_v1_commit(request);
    while (!token && wl_display_dispatch(display) != -1) {
    }
    if (!token)
        return 4;
    printf("token %s\n", token);
    /* Into a pipe stdout is buffered in blocks, so without the flush a reader would wait for the
       line until the program ends. */
    fflush(stdout);
    /* Dispatching goes on so that pings are answered and on_leave can report the lost focus. */
    while (wl_display_dispatch(display) != -1) {
    }
    return 0;
}
