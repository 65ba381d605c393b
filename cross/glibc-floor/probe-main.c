/* Loads the probe library and reports what its probe returns (0: all worked). */
#include <dlfcn.h>
#include <stdio.h>

/* Exits with 0 when the probe returns 0, 1 when loading, lookup or the probe fails, and 2 for a
   wrong argument count. */
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    /* RTLD_NOW binds every function at load, so one the system's glibc lacks fails here, named by
       dlerror, not midway through the probe. */
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "glibc-floor probe: %s\n", dlerror());
        return 1;
    }
    int (*probe)(void) = (int (*)(void))dlsym(lib, "vexmar_glibc_floor_probe");
    if (probe == NULL) {
        fprintf(stderr, "glibc-floor probe: no vexmar_glibc_floor_probe\n");
        return 1;
    }
    int result = probe();
    if (result != 0) {
        /* For example, 32 is 30 + 2: the pthread caught the exception but its message differed. */
        fprintf(stderr, "glibc-floor probe: failed with %d (1x: exception, 2x: thread, 3x: exception in a thread, 4x: random)\n", result);
        return 1;
    }
    printf("glibc-floor probe: an exception unwound through the shim's _dl_find_object, in the loading thread and in a pthread; getentropy and arc4random answered\n");
    return 0;
}
