/* The floor for a whole run: the file work that repdigit must do, in plain system calls and no
   more. Open both files; tell the output apart from the input, as opened and as named now; lock the
   output, check that its name still leads to it and that the input's name does not; cut it; read
   the input; write the line; check the name again; close both. */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(void) {
  char input[4096];
  struct stat in_status, out_status, named_in, named_status;
  struct flock whole = {0};
  int in = open("input.txt", O_RDONLY | O_CLOEXEC);
  int out = open("output.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  int ok = in >= 0 && out >= 0 && fstat(in, &in_status) == 0 && fstat(out, &out_status) == 0 &&
           (in_status.st_dev != out_status.st_dev || in_status.st_ino != out_status.st_ino) &&
           stat("input.txt", &named_in) == 0 &&
           (named_in.st_dev != out_status.st_dev || named_in.st_ino != out_status.st_ino);
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ok = ok && fcntl(out, F_SETLKW, &whole) == 0 && stat("output.txt", &named_status) == 0 &&
       named_status.st_ino == out_status.st_ino && stat("input.txt", &named_in) == 0 &&
       named_in.st_ino != out_status.st_ino && ftruncate(out, 0) == 0 &&
       read(in, input, sizeof input) >= 0 && write(out, "4 3\r\n", 5) == 5 &&
       stat("output.txt", &named_status) == 0 && named_status.st_ino == out_status.st_ino;
  if (out >= 0 && close(out) != 0) ok = 0;
  if (in >= 0) close(in);
  return ok ? 0 : 1;
}
