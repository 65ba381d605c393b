#!/bin/sh
# Lists the natives that `javac -h` declared in HEADER_DIR, one a line:
#   SYMBOL BYTES
# where BYTES is what the arguments take on the 32-bit x86 stack (the N of a
# stdcall name _SYMBOL@N): 4 for JNIEnv*, 4 for the receiver or class, then 8
# for each long or double parameter and 4 for any other.
# JNI_OnLoad and JNI_OnUnload (JavaVM*, void*) are listed as well.
set -eu
dir=${1:?usage: list-natives.sh HEADER_DIR}
cat "$dir"/*.h | awk '
    /^ \* Signature: / {
        sig = $3; sub(/^\(/, "", sig); sub(/\).*/, "", sig)
        bytes = 8
        while (length(sig) > 0) {
            c = substr(sig, 1, 1)
            # arrays and objects are one reference each
            if (c == "[") { sub(/^\[+(L[^;]*;|.)/, "", sig); bytes += 4; continue }
            if (c == "L") { sub(/^L[^;]*;/, "", sig); bytes += 4; continue }
            bytes += (c == "J" || c == "D") ? 8 : 4
            sig = substr(sig, 2)
        }
        pending = bytes
    }
    /^JNIEXPORT .* JNICALL Java_/ { print $NF, pending }
' | awk '{ if ($2 == "") { print "list-natives: no signature for " $1 > "/dev/stderr"; exit 1 } print }' | sort
printf 'JNI_OnLoad 8\nJNI_OnUnload 8\n'
