/*
 * Machine-dependent JNI types and linkage for Windows on x86, x86-64 and arm64, for
 * use with the JDK's own jni.h when cross-compiling with mingw-w64 on Linux.
 *
 * Put this folder on the include path ahead of nothing else that has a
 * jni_md.h: never together with the JDK's include/linux, whose jni_md.h
 * would compile silently with cdecl and export names that 32-bit HotSpot
 * cannot find, and whose 64-bit jint/jlong differ from Windows' LLP64 ones.
 *
 * The values follow the JDK's include/win32/jni_md.h, the same for both:
 * on 32-bit x86, natives and the JNIEnv/JavaVM function tables use __stdcall,
 * so a native exported from the object file is named _Name@N (N = bytes of
 * arguments); link the DLL with -Wl,--kill-at so that the DLL exports the
 * undecorated Name, which the VM looks up next to _Name@N. On x86-64 and arm64
 * there is one calling convention; __stdcall is ignored and names are not decorated.
 */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#if !defined(_WIN32) || !(defined(__i386__) || defined(__x86_64__) || defined(__aarch64__))
#error "this jni_md.h is for Windows on x86, x86-64 and arm64 only"
#endif

#ifndef JNIEXPORT
#define JNIEXPORT __declspec(dllexport)
#endif
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef __int64 jlong;
typedef signed char jbyte;

#endif /* !_JAVASOFT_JNI_MD_H_ */
