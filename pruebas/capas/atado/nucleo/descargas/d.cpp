#include <gio/gio.h>
#include <linux/fs.h>
#include <unistd.h>
// renameat2 en un comentario no cuenta
int f() {
    return renameat2(0, "a", 0, "b", 0);
}
const char* g() {
    return "/proc/self/exe";
}
