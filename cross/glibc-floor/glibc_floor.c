/*
 * Lets the library, built against Debian 12's glibc 2.36, load on glibc 2.17 and later.
 *
 * Linked into every Linux build of the matrix. Two kinds of imports would otherwise ask for a
 * newer glibc:
 *   - functions that glibc 2.34 moved from libpthread into libc under a new version (and
 *     pthread_getattr_np, re-versioned in 2.32): each is defined here, hidden, as a call to the
 *     same function at the newest version no later than the floor, which every glibc since then
 *     still provides (glibc_floor_versions.h, generated from the target's libc.so.6);
 *   - what the static libstdc++ and libgcc use only when built against a new glibc:
 *     __libc_single_threaded (2.32), _dl_find_object (2.35, the unwinder's lookup),
 *     getentropy (2.25) and arc4random (2.36, both std::random_device's): each is defined here.
 * The library exports only its JNI symbols, so none of these leaves it.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include "glibc_floor_versions.h"

/* name@version is bound through an alias, so that the definition of name can call it. */
#define VEXMAR_OLD(name) vexmar_glibc_##name
#define VEXMAR_BIND(name, version) \
    extern __typeof__(name) VEXMAR_OLD(name); \
    __asm__(".symver " "vexmar_glibc_" #name ", " #name "@" version);

#ifdef VEXMAR_GLIBC_pthread_create
VEXMAR_BIND(pthread_create, VEXMAR_GLIBC_pthread_create)
int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
    return VEXMAR_OLD(pthread_create)(thread, attr, start, arg);
}
#endif
#ifdef VEXMAR_GLIBC_pthread_join
VEXMAR_BIND(pthread_join, VEXMAR_GLIBC_pthread_join)
int pthread_join(pthread_t thread, void **result) {
    return VEXMAR_OLD(pthread_join)(thread, result);
}
#endif
#ifdef VEXMAR_GLIBC_pthread_getattr_np
VEXMAR_BIND(pthread_getattr_np, VEXMAR_GLIBC_pthread_getattr_np)
int pthread_getattr_np(pthread_t thread, pthread_attr_t *attr) {
    return VEXMAR_OLD(pthread_getattr_np)(thread, attr);
}
#endif
#ifdef VEXMAR_GLIBC_pthread_attr_getstack
VEXMAR_BIND(pthread_attr_getstack, VEXMAR_GLIBC_pthread_attr_getstack)
int pthread_attr_getstack(const pthread_attr_t *attr, void **address, size_t *size) {
    return VEXMAR_OLD(pthread_attr_getstack)(attr, address, size);
}
#endif
#ifdef VEXMAR_GLIBC_pthread_attr_setstacksize
VEXMAR_BIND(pthread_attr_setstacksize, VEXMAR_GLIBC_pthread_attr_setstacksize)
int pthread_attr_setstacksize(pthread_attr_t *attr, size_t size) {
    return VEXMAR_OLD(pthread_attr_setstacksize)(attr, size);
}
#endif
#ifdef VEXMAR_GLIBC_pthread_mutex_trylock
VEXMAR_BIND(pthread_mutex_trylock, VEXMAR_GLIBC_pthread_mutex_trylock)
int pthread_mutex_trylock(pthread_mutex_t *mutex) {
    return VEXMAR_OLD(pthread_mutex_trylock)(mutex);
}
#endif
#ifdef VEXMAR_GLIBC_pthread_once
VEXMAR_BIND(pthread_once, VEXMAR_GLIBC_pthread_once)
int pthread_once(pthread_once_t *once, void (*init)(void)) {
    return VEXMAR_OLD(pthread_once)(once, init);
}
#endif
#ifdef VEXMAR_GLIBC_pthread_key_create
VEXMAR_BIND(pthread_key_create, VEXMAR_GLIBC_pthread_key_create)
int pthread_key_create(pthread_key_t *key, void (*destructor)(void *)) {
    return VEXMAR_OLD(pthread_key_create)(key, destructor);
}
/* libstdc++ asks for this alias (weakly) to tell whether threads are linked in. */
int __pthread_key_create(pthread_key_t *key, void (*destructor)(void *)) {
    return VEXMAR_OLD(pthread_key_create)(key, destructor);
}
#endif
#ifdef VEXMAR_GLIBC_pthread_key_delete
VEXMAR_BIND(pthread_key_delete, VEXMAR_GLIBC_pthread_key_delete)
int pthread_key_delete(pthread_key_t key) {
    return VEXMAR_OLD(pthread_key_delete)(key);
}
#endif
#ifdef VEXMAR_GLIBC_pthread_getspecific
VEXMAR_BIND(pthread_getspecific, VEXMAR_GLIBC_pthread_getspecific)
void *pthread_getspecific(pthread_key_t key) {
    return VEXMAR_OLD(pthread_getspecific)(key);
}
#endif
#ifdef VEXMAR_GLIBC_pthread_setspecific
VEXMAR_BIND(pthread_setspecific, VEXMAR_GLIBC_pthread_setspecific)
int pthread_setspecific(pthread_key_t key, const void *value) {
    return VEXMAR_OLD(pthread_setspecific)(key, value);
}
#endif

/* libstdc++ skips atomic reference counts when this is non-zero; never claiming a single
 * thread is always correct (a JVM has many). */
char __libc_single_threaded = 0;

/* The unwinder (libgcc's _Unwind_Find_FDE) finds the eh_frame_hdr of the object holding a pc
 * with this, and does not fall back to dl_iterate_phdr when it fails; so it is answered the
 * way glibc answers it, from the program headers. */
struct vexmar_find {
    uintptr_t pc;
    struct dl_find_object *result;
    int found;
};

static int vexmar_find_object_in(struct dl_phdr_info *info, size_t size, void *data) {
    struct vexmar_find *find = data;
    (void)size;
    uintptr_t low = UINTPTR_MAX, high = 0;
    int inside = 0;
    const ElfW(Phdr) *eh_frame = NULL, *dynamic = NULL;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + ph->p_vaddr;
        if (ph->p_type == PT_LOAD) {
            if (start < low) low = start;
            if (start + ph->p_memsz > high) high = start + ph->p_memsz;
            if (find->pc >= start && find->pc < start + ph->p_memsz) inside = 1;
        } else if (ph->p_type == PT_GNU_EH_FRAME) {
            eh_frame = ph;
        } else if (ph->p_type == PT_DYNAMIC) {
            dynamic = ph;
        }
    }
    if (!inside) return 0;
    struct dl_find_object *r = find->result;
    r->dlfo_flags = 0;
    r->dlfo_map_start = (void *)low;
    r->dlfo_map_end = (void *)high;
    r->dlfo_link_map = NULL;
    r->dlfo_eh_frame = eh_frame ? (void *)(info->dlpi_addr + eh_frame->p_vaddr) : NULL;
#if DLFO_STRUCT_HAS_EH_DBASE
    /* i386: the data base is the object's GOT, DT_PLTGOT as the dynamic loader relocated it. */
    r->dlfo_eh_dbase = NULL;
    if (dynamic) {
        for (const ElfW(Dyn) *d = (const ElfW(Dyn) *)(info->dlpi_addr + dynamic->p_vaddr); d->d_tag != DT_NULL; d++) {
            if (d->d_tag == DT_PLTGOT) {
                r->dlfo_eh_dbase = (void *)d->d_un.d_ptr;
                break;
            }
        }
    }
#else
    (void)dynamic;
#endif
    find->found = 1;
    return 1;
}

int _dl_find_object(void *pc, struct dl_find_object *result) {
    struct vexmar_find find = {(uintptr_t)pc, result, 0};
    dl_iterate_phdr(vexmar_find_object_in, &find);
    return find.found ? 0 : -1;
}

/* std::random_device's sources; the library never makes one, but libstdc++'s random.o comes
 * with the string code. Both read the kernel's generator as glibc's do. */
int getentropy(void *buffer, size_t length) {
    if (length > 256) {
        errno = EIO;
        return -1;
    }
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    unsigned char *p = buffer;
    while (length > 0) {
        ssize_t n = read(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            errno = EIO;
            return -1;
        }
        p += n;
        length -= (size_t)n;
    }
    close(fd);
    return 0;
}

uint32_t arc4random(void) {
    uint32_t value;
    /* glibc's arc4random cannot fail either: it aborts without a source of randomness. */
    if (getentropy(&value, sizeof value) != 0) abort();
    return value;
}
