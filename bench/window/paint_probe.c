/* Start-up probe: starts a program and reports when each of the given colours first shows on the X screen,
 * at any point of a grid over the window (which opens at the screen's top-left corner, 1360 x 860).
 *   kelvarin-paint-probe RRGGBB[,RRGGBB...] TIMEOUT_MS -- PROGRAM [ARGS...]
 * Prints "painted_ms RRGGBB N" for each colour as it appears (or "timeout RRGGBB"), ends when the first
 * colour listed has appeared, and then ends the program it started. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_COLOURS 8

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 5 || strcmp(argv[3], "--") != 0) {
    fprintf(stderr, "usage: kelvarin-paint-probe RRGGBB[,RRGGBB...] TIMEOUT_MS -- PROGRAM [ARGS...]\n");
    return 2;
  }
  unsigned long colours[MAX_COLOURS];
  double seen[MAX_COLOURS] = {0};
  int count = 0;
  for (char* p = argv[1]; *p && count < MAX_COLOURS;) {
    char* end;
    colours[count++] = strtoul(p, &end, 16);
    p = *end == ',' ? end + 1 : end;
  }
  const double timeout = atof(argv[2]);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "kelvarin-paint-probe: no X display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(display);

  const double start = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  while (!seen[0] && now_ms() - start < timeout) {
    const double t = now_ms() - start;
    for (int gx = 0; gx < 14; ++gx) {
      for (int gy = 0; gy < 9; ++gy) {
        XImage* image = XGetImage(display, root, 40 + gx * 95, 30 + gy * 95, 1, 1, AllPlanes, ZPixmap);
        if (!image) continue;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        for (int c = 0; c < count; ++c) {
          if (!seen[c] && pixel == colours[c]) {
            seen[c] = t > 0 ? t : 0.1;
            printf("painted_ms %06lx %.1f\n", colours[c], seen[c]);
          }
        }
      }
    }
    if (!seen[0]) {
      const struct timespec pause = {0, 2000000};
      nanosleep(&pause, NULL);
    }
    int status;
    if (waitpid(child, &status, WNOHANG) == child) break;
  }
  for (int c = 0; c < count; ++c) {
    if (!seen[c]) printf("timeout %06lx\n", colours[c]);
  }
  fflush(stdout);
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);
  XCloseDisplay(display);
  return seen[0] ? 0 : 1;
}
