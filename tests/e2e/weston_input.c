// SPDX-License-Identifier: MIT
// A weston module for the end-to-end tests: a seat with a keyboard and a
// pointer that types the commands written to the FIFO named by
// TARNWICK_WESTON_INPUT, one a line: "key CODE" (an evdev key code, pressed
// and released), "down CODE" and "up CODE" (held keys), "move X Y" and
// "click X Y BUTTON" (global coordinates; evdev button code).
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <libweston/libweston.h>
#include <wayland-server.h>

// Backend entry points of libweston that its public header leaves out.
void notify_key(struct weston_seat* seat, const struct timespec* time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update_state);
void notify_motion_absolute(struct weston_seat* seat, const struct timespec* time, double x,
                            double y);
void notify_button(struct weston_seat* seat, const struct timespec* time, int32_t button,
                   enum wl_pointer_button_state state);
void notify_pointer_frame(struct weston_seat* seat);
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* compositor,
                      const char* name);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);
int weston_seat_init_pointer(struct weston_seat* seat);

struct input {
  struct weston_seat seat;
  int fd;
  char line[256];
  size_t length;
};

static void Now(struct timespec* time) { clock_gettime(CLOCK_MONOTONIC, time); }

static void Key(struct input* input, uint32_t code, enum wl_keyboard_key_state state) {
  struct timespec time;
  Now(&time);
  notify_key(&input->seat, &time, code, state, STATE_UPDATE_AUTOMATIC);
}

static void Move(struct input* input, double x, double y) {
  struct timespec time;
  Now(&time);
  notify_motion_absolute(&input->seat, &time, x, y);
  notify_pointer_frame(&input->seat);
}

static void Button(struct input* input, int32_t button, enum wl_pointer_button_state state) {
  struct timespec time;
  Now(&time);
  notify_button(&input->seat, &time, button, state);
  notify_pointer_frame(&input->seat);
}

static void Run(struct input* input, const char* line) {
  unsigned code = 0;
  double x = 0, y = 0;
  if (sscanf(line, "key %u", &code) == 1) {
    Key(input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
    Key(input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
  } else if (sscanf(line, "down %u", &code) == 1) {
    Key(input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
  } else if (sscanf(line, "up %u", &code) == 1) {
    Key(input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
  } else if (sscanf(line, "move %lf %lf", &x, &y) == 2) {
    Move(input, x, y);
  } else if (sscanf(line, "click %lf %lf %u", &x, &y, &code) == 3) {
    Move(input, x, y);
    Button(input, (int32_t)code, WL_POINTER_BUTTON_STATE_PRESSED);
    Button(input, (int32_t)code, WL_POINTER_BUTTON_STATE_RELEASED);
  } else {
    weston_log("weston_input: unknown command '%s'\n", line);
  }
}

static int Readable(int fd, uint32_t mask, void* data) {
  (void)mask;
  struct input* input = data;
  char buffer[256];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < count; ++i) {
      if (buffer[i] == '\n' || input->length + 1 >= sizeof input->line) {
        input->line[input->length] = 0;
        if (input->length > 0) Run(input, input->line);
        input->length = 0;
      } else {
        input->line[input->length++] = buffer[i];
      }
    }
  }
  return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
  (void)argc;
  (void)argv;
  const char* path = getenv("TARNWICK_WESTON_INPUT");
  if (path == NULL) {
    weston_log("weston_input: TARNWICK_WESTON_INPUT names no FIFO\n");
    return -1;
  }
  struct input* input = calloc(1, sizeof *input);
  if (input == NULL) return -1;
  // Read and write: the FIFO stays open while no writer has it.
  input->fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (input->fd < 0) {
    weston_log("weston_input: %s: %s\n", path, strerror(errno));
    free(input);
    return -1;
  }
  weston_seat_init(&input->seat, compositor, "tarnwick-e2e");
  if (weston_seat_init_keyboard(&input->seat, NULL) < 0 ||
      weston_seat_init_pointer(&input->seat) < 0) {
    close(input->fd);
    free(input);
    return -1;
  }
  struct wl_event_loop* loop = wl_display_get_event_loop(compositor->wl_display);
  wl_event_loop_add_fd(loop, input->fd, WL_EVENT_READABLE, Readable, input);
  return 0;
}
