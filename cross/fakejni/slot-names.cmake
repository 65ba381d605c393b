# Writes a header with the names of the JNIEnv function-table slots of a jni.h, in table order,
# so that the fake JNI host can name a slot that a library calls but the host does not implement.
function(vexmar_write_jni_slot_names jni_h out)
  file(READ ${jni_h} text)
  string(FIND "${text}" "struct JNINativeInterface_ {" begin)
  if(begin LESS 0)
    message(FATAL_ERROR "${jni_h}: no struct JNINativeInterface_")
  endif()
  string(SUBSTRING "${text}" ${begin} -1 text)
  string(FIND "${text}" "};" end)
  string(SUBSTRING "${text}" 0 ${end} text)
  string(REGEX MATCHALL "void \\*reserved[0-9]+|\\(JNICALL \\*[A-Za-z0-9_]+\\)" slots "${text}")
  set(body "")
  foreach(slot ${slots})
    string(REGEX REPLACE "^void \\*(reserved[0-9]+)$" "\\1" slot "${slot}")
    string(REGEX REPLACE "^\\(JNICALL \\*([A-Za-z0-9_]+)\\)$" "\\1" slot "${slot}")
    string(APPEND body "    \"${slot}\",\n")
  endforeach()
  list(LENGTH slots count)
  file(CONFIGURE OUTPUT ${out} CONTENT "// Generated from ${jni_h}: names of the JNIEnv function-table slots.
#pragma once
static const char* const kJniSlotNames[] = {
${body}};
static const unsigned kJniSlotCount = ${count};
" @ONLY)
endfunction()
