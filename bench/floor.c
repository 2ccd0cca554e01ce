/* The floor for a whole run: the same file work as repdigit in plain system calls, no more. */
#include <fcntl.h>
#include <unistd.h>

int main(void) {
  char input[64];
  int out = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int in = open("input.txt", O_RDONLY);
  int ok =
      out >= 0 && in >= 0 && read(in, input, sizeof input) >= 0 && write(out, "4 3\r\n", 5) == 5;
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) ok = 0;
  return ok ? 0 : 1;
}
