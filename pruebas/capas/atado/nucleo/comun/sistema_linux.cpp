/*
 * Calls renameat2 with RENAME_NOREPLACE, which refuses to overwrite an existing target.
 */
#include <linux/fs.h>
int f() {
    return renameat2(0, "a", 0, "b", RENAME_NOREPLACE);
}
