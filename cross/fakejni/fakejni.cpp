// The fake VM behind fakejni.h. Every function that goes into a table is JNICALL, so one source
// serves the cdecl Linux builds and the __stdcall win32 build.
#include "fakejni.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "jni_slot_names.h"

namespace fakejni {
namespace {

// Declared ahead of its definition because Field, Method and Obj point to a Class, while Class in
// turn holds Fields, Methods and an Obj by value or pointer.
struct Class;

// The address of an entry is what the library receives as a jfieldID, and it is also the key of
// Obj::fields. An entry must therefore stay where it was created in its owner's deque.
struct Field {
  Class* owner;
  std::string name;
  std::string sig;
};

// The address of an entry is what the library receives as a jmethodID. An instance and a static
// method with the same name and signature are two separate entries, because FindMethod compares
// isStatic as well.
struct Method {
  Class* owner;
  std::string name;
  std::string sig;
  bool isStatic;
};

// Tells which of the payload members of Obj carries the content. The array and string functions
// test it before they read elems, ints or chars, since a jobject itself says nothing about its
// type.
enum class Kind { Instance, ClassMirror, String, ObjectArray, IntArray };

// One struct serves as any Java object, with the members that its kind does not use left empty.
// Objects live in State::objects and are not removed from it, so a plain Obj pointer stays usable
// after the references to it are deleted.
struct Obj {
  Kind kind = Kind::Instance;
  Class* cls = nullptr;      // runtime class
  Class* mirrorOf = nullptr;  // Kind::ClassMirror: the class it stands for
  // Filled on first access: a field without an entry reads as zero or null. For a reference field,
  // the jvalue's l holds an Obj pointer cast to jobject, not a Ref, so it must be wrapped in a new
  // reference before it is handed out.
  std::map<const Field*, jvalue> fields;
  std::u16string chars;       // Kind::String
  std::vector<Obj*> elems;    // Kind::ObjectArray
  // Written with slashes and without the L and the semicolon, as in java/lang/String, so that
  // CheckAssignable can look it up directly.
  std::string elemClass;      // Kind::ObjectArray: element class name
  std::vector<jint> ints;     // Kind::IntArray
  std::string message;        // throwables: the message, as given to ThrowNew
  // The arguments as they were passed to the constructor. A reference among them is still the
  // caller's Ref, unlike the objects kept in fields.
  std::vector<jvalue> ctorArgs;
};

// Inheritance is modelled through super alone; the interfaces that a class implements are not
// recorded. Checks against an interface type therefore have to be skipped, as CheckAssignable
// does.
struct Class {
  std::string name;
  Class* super = nullptr;
  bool isInterface = false;
  // A deque, because push_back leaves the existing elements at their addresses. GetFieldID and
  // LookupMethod append entries while earlier IDs are in use, and a vector would move the entries
  // under them.
  std::deque<Field> fields;
  std::deque<Method> methods;
  // The java/lang/Class object that stands for this class; its mirrorOf points back here. A jclass
  // is a reference to this object.
  Obj* mirror = nullptr;
};

// A jobject is the address of one of these, not of the object itself. This lets two references to
// the same object be told apart, so that deleting one leaves the other usable.
struct Ref {
  Obj* obj;
  char kind;  // 'L' local, 'G' global, 'H' held by the host
  // Cleared on deletion or when the frame ends, while the entry itself stays in State::refs. A
  // later use is then recognised as a use of a deleted reference, and the address is not given to
  // a new one.
  bool live;
};

// Records a text copy that was handed out and not yet released: the string it was made from and
// whether it came from GetStringCritical, so that Unpin can match the release with the
// acquisition.
struct Pin {
  Obj* str;
  bool critical;
};

// Holds the whole VM, including the function tables that envObj and vmObj point into. It must not
// be copied or moved after BuildTables, as those pointers and the addresses given to the library
// would still refer to the old place.
struct State {
  JNINativeInterface_ table;
  JNIInvokeInterface_ invoke;
  JNIEnv_ envObj;
  JavaVM_ vmObj;
  std::map<std::string, Class*> classes;
  // The stores for classes, objects and references are deques that only grow, so the raw pointers
  // between them, and those passed through JNI handles, remain valid for the life of the state.
  std::deque<Class> classStore;
  std::deque<Obj> objects;
  std::deque<Ref> refs;
  // The addresses of the entries of refs, so that AsRef can check a pointer before reading through
  // it.
  std::set<const Ref*> knownRefs;
  // A stack of local reference frames. enterNative and PushLocalFrame add one, leaveNative and
  // PopLocalFrame end the last one. It is empty while no native is running, which MakeRef uses to
  // tell host code from library code.
  std::vector<std::vector<Ref*>> frames;
  // The pending exception, or null. Throwing replaces it, and it survives leaveNative so that the
  // host can inspect it after the native has returned.
  Obj* pending = nullptr;
  std::map<const void*, Pin> pins;
  int violations = 0;
  int criticalDepth = 0;
  bool refuseGetEnv = false;
};

// Needed here because Violation and Lookup use the state before the point where it can be defined,
// which is after BuildTables and DeclareClasses.
State& S();

// Reports a breach of the JNI rules and lets the run go on, so that one run can show several. The
// caller has to continue with something sensible afterwards; the host reads the count through
// violations().
void Violation(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::fprintf(stderr, "fake JNI: violation: ");
  std::vfprintf(stderr, fmt, ap);
  std::fprintf(stderr, "\n");
  va_end(ap);
  S().violations++;
}

// For misuse after which there is no meaningful way to continue, such as a null receiver or an
// unknown pointer. Being noreturn, it lets callers use the checked value without another branch.
[[noreturn]] void Die(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::fprintf(stderr, "fake JNI: ");
  std::vfprintf(stderr, fmt, ap);
  std::fprintf(stderr, "\n");
  va_end(ap);
  std::fflush(stderr);
  std::abort();
}

// ----- classes ---------------------------------------------------------------------------------

Class* Declare(const std::string& name, const char* super, bool isInterface = false);

Class* Lookup(const std::string& name) {
  auto it = S().classes.find(name);
  return it == S().classes.end() ? nullptr : it->second;
}

// Lookup of a class may return null while the first classes are being declared, so cls can be null
// here; DeclareClasses fills that gap afterwards.
Obj* NewObj(Kind kind, Class* cls) {
  S().objects.emplace_back();
  Obj* o = &S().objects.back();
  o->kind = kind;
  o->cls = cls;
  return o;
}

// Returns the existing class if the name is taken, and then ignores the given super and
// isInterface. A superclass has to be declared first: Lookup returns null for an unknown name, and
// the new class would silently become a root.
Class* Declare(const std::string& name, const char* super, bool isInterface) {
  if (Class* existing = Lookup(name)) return existing;
  S().classStore.emplace_back();
  Class* c = &S().classStore.back();
  c->name = name;
  c->super = super != nullptr ? Lookup(super) : nullptr;
  c->isInterface = isInterface;
  // Registered before the mirror is made, so that when java/lang/Class itself is declared, the
  // Lookup in the next statement already finds it and its mirror gets the right class.
  S().classes[name] = c;
  c->mirror = NewObj(Kind::ClassMirror, Lookup("java/lang/Class"));
  c->mirror->mirrorOf = c;
  return c;
}

bool IsSubclass(const Class* c, const Class* ancestor) {
  for (; c != nullptr; c = c->super) {
    if (c == ancestor) return true;
  }
  return false;
}

// Searches by name alone, from the class upwards, so a field of a subclass hides one of the same
// name above it. For OnigRegex, the name handle is found in OnigHandle. Comparing the signature is
// left to the caller.
Field* FindField(Class* c, const std::string& name) {
  for (; c != nullptr; c = c->super) {
    for (Field& f : c->fields) {
      if (f.name == name) return &f;
    }
  }
  return nullptr;
}

// Name, signature and staticness must all match. The search climbs to the superclasses, so an
// inherited method yields the entry of the class that declared it, and its owner is that class.
Method* FindMethod(Class* c, const std::string& name, const std::string& sig, bool isStatic) {
  for (Class* k = c; k != nullptr; k = k->super) {
    for (Method& m : k->methods) {
      if (m.name == name && m.sig == sig && m.isStatic == isStatic) return &m;
    }
    if (name == "<init>") break;  // constructors are not inherited
  }
  return nullptr;
}

// The class must have been declared already, because the result of Lookup is used without a test.
// AddMethod has the same precondition.
void AddField(const char* cls, const char* name, const char* sig) {
  Class* c = Lookup(cls);
  c->fields.push_back(Field{c, name, sig});
}

void AddMethod(const char* cls, const char* name, const char* sig, bool isStatic = false) {
  Class* c = Lookup(cls);
  c->methods.push_back(Method{c, name, sig, isStatic});
}

void DeclareClasses() {
  Declare("java/lang/Object", nullptr);
  Declare("java/lang/Class", "java/lang/Object");
  // Object is declared before Class exists, so its mirror was created with a null runtime class.
  // Without this, GetObjectClass on the jclass of Object would follow a null pointer.
  Lookup("java/lang/Object")->mirror->cls = Lookup("java/lang/Class");
  Lookup("java/lang/Class")->mirror->cls = Lookup("java/lang/Class");
  Declare("java/lang/String", "java/lang/Object");
  // Each pair is a class and its superclass. The order matters: a parent has to appear before its
  // children, for example IndexOutOfBoundsException before ArrayIndexOutOfBoundsException, because
  // Declare resolves the parent at once.
  static const char* const throwables[][2] = {
      {"java/lang/Throwable", "java/lang/Object"},
      {"java/lang/Exception", "java/lang/Throwable"},
      {"java/lang/Error", "java/lang/Throwable"},
      {"java/lang/RuntimeException", "java/lang/Exception"},
      {"java/lang/IllegalStateException", "java/lang/RuntimeException"},
      {"java/lang/IllegalArgumentException", "java/lang/RuntimeException"},
      {"java/lang/NullPointerException", "java/lang/RuntimeException"},
      {"java/lang/ArrayStoreException", "java/lang/RuntimeException"},
      {"java/lang/NegativeArraySizeException", "java/lang/RuntimeException"},
      {"java/lang/IndexOutOfBoundsException", "java/lang/RuntimeException"},
      {"java/lang/ArrayIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException"},
      {"java/lang/StringIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException"},
      {"java/lang/VirtualMachineError", "java/lang/Error"},
      {"java/lang/OutOfMemoryError", "java/lang/VirtualMachineError"},
      {"java/lang/LinkageError", "java/lang/Error"},
      {"java/lang/NoClassDefFoundError", "java/lang/LinkageError"},
      {"java/lang/IncompatibleClassChangeError", "java/lang/LinkageError"},
      {"java/lang/NoSuchFieldError", "java/lang/IncompatibleClassChangeError"},
      {"java/lang/NoSuchMethodError", "java/lang/IncompatibleClassChangeError"},
      {"vexmar/OnigException", "java/lang/RuntimeException"},
  };
  for (const auto& t : throwables) Declare(t[0], t[1]);
  Declare("java/util/Collection", "java/lang/Object", true);
  Declare("vexmar/OnigHandle", "java/lang/Object");
  AddField("vexmar/OnigHandle", "handle", "J");
  Declare("vexmar/OnigRegex", "vexmar/OnigHandle");
  Declare("vexmar/OnigRegion", "vexmar/OnigHandle");
  AddField("vexmar/OnigRegion", "node", "Lvexmar/OnigCaptureTreeNode;");
  Declare("vexmar/OnigSyntaxType", "vexmar/OnigHandle");
  AddMethod("vexmar/OnigSyntaxType", "<init>", "(J)V");
  Declare("vexmar/OnigCaptureTreeNode", "java/lang/Object");
  AddMethod("vexmar/OnigCaptureTreeNode", "<init>", "(JIIIII)V");
  Declare("vexmar/OnigRegex$Callback", "java/lang/Object", true);
  Declare("vexmar/OnigRegion$Callback", "java/lang/Object", true);
}

// ----- references ------------------------------------------------------------------------------

jobject MakeRef(Obj* o, char kind) {
  // A null object becomes a null jobject, so callers can pass on an empty field, an empty array
  // element or the absence of an exception without testing for it.
  if (o == nullptr) return nullptr;
  State& s = S();
  // Outside a native there is no frame to own a local reference. It becomes a host reference
  // instead, which no frame end invalidates.
  if (kind == 'L' && s.frames.empty()) kind = 'H';
  s.refs.push_back(Ref{o, kind, true});
  Ref* r = &s.refs.back();
  s.knownRefs.insert(r);
  if (kind == 'L') s.frames.back().push_back(r);
  return reinterpret_cast<jobject>(r);
}

jobject Local(Obj* o) { return MakeRef(o, 'L'); }

// Turns a handle into its Ref, with null staying null. The set lookup compares addresses without
// reading through the pointer, so a stray value, such as a native handle passed as a jobject, ends
// in a message instead of a wild read.
Ref* AsRef(jobject ref, const char* fn) {
  if (ref == nullptr) return nullptr;
  Ref* r = reinterpret_cast<Ref*>(ref);
  if (S().knownRefs.count(r) == 0) Die("%s: %p is not a reference this VM handed out", fn, static_cast<void*>(ref));
  return r;
}

// A deleted reference is counted as a violation but still yields its object, which exists as long
// as the state does. The calling function can thus carry on and report further problems.
Obj* Deref(jobject ref, const char* fn) {
  Ref* r = AsRef(ref, fn);
  if (r == nullptr) return nullptr;
  if (!r->live) Violation("%s: use of a deleted %s reference", fn, r->kind == 'G' ? "global" : "local");
  return r->obj;
}

// For arguments where JNI does not allow null. The name of the function and the role of the
// argument go into the message, since the abort gives no other hint to the place in the library.
Obj* DerefNonNull(jobject ref, const char* fn, const char* what) {
  Obj* o = Deref(ref, fn);
  if (o == nullptr) Die("%s: null %s (the JVM would crash here)", fn, what);
  return o;
}

Class* ClassOf(jclass cls, const char* fn) {
  Obj* o = DerefNonNull(cls, fn, "class");
  if (o->kind != Kind::ClassMirror) Die("%s: the jclass argument is not a class", fn);
  return o->mirrorOf;
}

// ----- exceptions and entry checks --------------------------------------------------------------

void Enter(const char* fn, bool allowedWithPending = false) {
  State& s = S();
  if (s.pending != nullptr && !allowedWithPending) {
    Violation("%s called with %s pending", fn, s.pending->cls->name.c_str());
  }
  if (s.criticalDepth > 0) Violation("%s called inside a critical region", fn);
}

// Makes an exception the way the VM itself would, for failures that JNI reports to the caller by a
// pending exception. The class must be one that DeclareClasses knows, as there is no fallback for
// a failed lookup.
void Raise(const char* cls, const std::string& message) {
  Class* c = Lookup(cls);
  Obj* e = NewObj(Kind::Instance, c);
  e->message = message;
  S().pending = e;
}

// ----- text ------------------------------------------------------------------------------------

// Modified UTF-8 (as NewStringUTF takes it) to UTF-16; four-byte standard UTF-8 is accepted too.
bool DecodeModifiedUtf8(const char* text, std::u16string* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  while (*s != 0) {
    unsigned c = *s;
    // The lead byte gives the number of continuation bytes: 0xxxxxxx none, 110xxxxx one, 1110xxxx
    // two, 11110xxx three. A continuation byte in the lead position, or 11111xxx, gives -1.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return false;
    // Shifting 0x3F keeps just the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for one, two
    // and three extra bytes. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 is 0xE9.
    unsigned cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; k++) {
      // This also stops at the end of a truncated text: the terminating zero is not a continuation
      // byte, so the loop does not read past it.
      if ((s[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[k] & 0x3F);
    }
    s += extra + 1;
    // Above the basic plane the code point is split into a surrogate pair. For U+1F600 the
    // remainder is 0xF600; its upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
    if (cp >= 0x10000) {
      out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
  }
  return true;
}

// Works on single UTF-16 units, so each half of a surrogate pair becomes three bytes and a pair
// takes six, as modified UTF-8 requires.
std::string EncodeModifiedUtf8(const std::u16string& text) {
  std::string out;
  for (char16_t u : text) {
    unsigned c = u;
    // Zero is excluded here and takes the two-byte branch, giving C0 80. The result then contains
    // no zero byte, and the text from GetStringUTFChars can be read as a C string even if the Java
    // string holds U+0000.
    if (c != 0 && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

Obj* StringObj(jstring str, const char* fn) {
  Obj* o = DerefNonNull(str, fn, "string");
  if (o->kind != Kind::String) Die("%s: argument is not a java/lang/String", fn);
  return o;
}

Obj* NewStringObj(std::u16string chars) {
  Obj* o = NewObj(Kind::String, Lookup("java/lang/String"));
  o->chars = std::move(chars);
  return o;
}

// Hands out a fresh copy for each call, so the library's pointer does not alias the string's own
// storage. The extra unit holds a terminator, and it also gives an empty string a distinct address
// to serve as the key in pins.
const void* PinCopy(Obj* str, bool critical) {
  jchar* copy = new jchar[str->chars.size() + 1];
  for (size_t i = 0; i < str->chars.size(); i++) copy[i] = str->chars[i];
  copy[str->chars.size()] = 0;
  S().pins[copy] = Pin{str, critical};
  return copy;
}

// Checks a release against the record made when the text was handed out, and drops the record so
// that pinnedTexts() counts just what is still held. Freeing the memory is up to the caller, which
// knows the element type.
void Unpin(jstring str, const void* chars, const char* fn, bool critical) {
  Obj* o = StringObj(str, fn);
  auto it = S().pins.find(chars);
  if (it == S().pins.end()) {
    Violation("%s: %p was not handed out for a string", fn, chars);
    return;
  }
  if (it->second.str != o) Violation("%s: the text belongs to another string", fn);
  if (it->second.critical != critical) Violation("%s: pinned and released by different functions", fn);
  S().pins.erase(it);
}

// ----- values by signature ---------------------------------------------------------------------

// The parameter types of a method signature, one char each: Z B C S I J F D, or L for a reference.
std::string ParamTypes(const std::string& sig) {
  std::string types;
  size_t i = 1;
  while (i < sig.size() && sig[i] != ')') {
    char c = sig[i];
    if (c == '[') {
      while (sig[i] == '[') i++;
      if (sig[i] == 'L') i = sig.find(';', i);
      types.push_back('L');
    } else if (c == 'L') {
      i = sig.find(';', i);
      types.push_back('L');
    } else {
      types.push_back(c);
    }
    i++;
  }
  return types;
}

// A va_list carries no types, so the method's signature decides how much each va_arg takes. A
// wrong type would shift all the arguments after it.
std::vector<jvalue> ArgsFromVaList(const std::string& sig, va_list ap) {
  std::vector<jvalue> args;
  for (char t : ParamTypes(sig)) {
    jvalue v;
    std::memset(&v, 0, sizeof v);
    switch (t) {
      // Integer types narrower than int are promoted to int when passed through an ellipsis, and
      // float is promoted to double. They have to be read as the promoted type and then narrowed.
      case 'Z': v.z = static_cast<jboolean>(va_arg(ap, int)); break;
      case 'B': v.b = static_cast<jbyte>(va_arg(ap, int)); break;
      case 'C': v.c = static_cast<jchar>(va_arg(ap, int)); break;
      case 'S': v.s = static_cast<jshort>(va_arg(ap, int)); break;
      case 'I': v.i = va_arg(ap, jint); break;
      case 'J': v.j = va_arg(ap, jlong); break;
      case 'F': v.f = static_cast<jfloat>(va_arg(ap, double)); break;
      case 'D': v.d = va_arg(ap, double); break;
      default: v.l = va_arg(ap, jobject); break;
    }
    args.push_back(v);
  }
  return args;
}

// The array carries no length of its own, so the number of parameters in the signature says how
// many values to copy.
std::vector<jvalue> ArgsFromArray(const std::string& sig, const jvalue* a) {
  return std::vector<jvalue>(a, a + ParamTypes(sig).size());
}

// Method IDs are plain addresses of Method entries, and a null ID gives a null pointer. Callers
// that may be given one have to test the result.
Method* MethodOf(jmethodID id) { return reinterpret_cast<Method*>(id); }
Field* FieldOf(jfieldID id, const char* fn) {
  if (id == nullptr) Die("%s: null field ID", fn);
  return reinterpret_cast<Field*>(id);
}

// Checks that a reference stored into a field or array fits the declared type.
void CheckAssignable(Obj* value, const std::string& typeName, const char* fn) {
  // Null fits any reference type, and Object accepts any value, so neither needs a class lookup.
  if (value == nullptr || typeName.empty() || typeName == "java/lang/Object") return;
  Class* want = Lookup(typeName);
  // An unknown type cannot be judged, and an interface cannot either, since classes do not record
  // what they implement. Both are accepted rather than reported falsely.
  if (want == nullptr || want->isInterface) return;
  // Arrays have java/lang/Object as their runtime class here, so the subclass test would reject
  // them wherever a more specific type is declared.
  if (value->kind == Kind::ObjectArray || value->kind == Kind::IntArray) return;
  if (!IsSubclass(value->cls, want)) {
    Violation("%s: a %s stored where %s is declared", fn, value->cls->name.c_str(), typeName.c_str());
  }
}

// ----- the JNIEnv functions --------------------------------------------------------------------

jint JNICALL GetVersion(JNIEnv*) {
  Enter("GetVersion");
  return JNI_VERSION_10;
}

// A name that is not declared up front gets a class made on demand, with a note on stderr, instead
// of the NoClassDefFoundError of a real JVM.
jclass JNICALL FindClass(JNIEnv*, const char* name) {
  Enter("FindClass");
  if (name == nullptr) Die("FindClass: null name");
  Class* c = Lookup(name);
  if (c == nullptr) {
    std::string n(name);
    // The superclass is guessed from the end of the name, so that a later ThrowNew on the new
    // class passes its check for Throwable. A name such as a/FooException goes under
    // RuntimeException, and a/FooError under Error.
    bool throwable = n.size() > 9 && (n.compare(n.size() - 9, 9, "Exception") == 0);
    bool error = n.size() > 5 && n.compare(n.size() - 5, 5, "Error") == 0;
    std::fprintf(stderr, "fake JNI: FindClass(\"%s\"): not a class this host knows; made on demand\n", name);
    c = Declare(n, throwable ? "java/lang/RuntimeException" : error ? "java/lang/Error" : "java/lang/Object");
  }
  return static_cast<jclass>(Local(c->mirror));
}

jclass JNICALL GetSuperclass(JNIEnv*, jclass sub) {
  Enter("GetSuperclass");
  Class* c = ClassOf(sub, "GetSuperclass");
  return c->super != nullptr ? static_cast<jclass>(Local(c->super->mirror)) : nullptr;
}

jboolean JNICALL IsAssignableFrom(JNIEnv*, jclass sub, jclass sup) {
  Enter("IsAssignableFrom");
  return IsSubclass(ClassOf(sub, "IsAssignableFrom"), ClassOf(sup, "IsAssignableFrom")) ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL Throw(JNIEnv*, jthrowable obj) {
  Enter("Throw");
  // The object is stored, not the reference, so the exception stays valid after the library
  // deletes its local reference or the frame ends.
  S().pending = DerefNonNull(obj, "Throw", "throwable");
  return JNI_OK;
}

jint JNICALL ThrowNew(JNIEnv*, jclass cls, const char* message) {
  Enter("ThrowNew");
  Class* c = ClassOf(cls, "ThrowNew");
  if (!IsSubclass(c, Lookup("java/lang/Throwable"))) Violation("ThrowNew: %s is not a Throwable", c->name.c_str());
  Obj* e = NewObj(Kind::Instance, c);
  e->message = message != nullptr ? message : "";
  S().pending = e;
  return JNI_OK;
}

jthrowable JNICALL ExceptionOccurred(JNIEnv*) {
  Enter("ExceptionOccurred", true);
  // Each call makes a new local reference, which counts towards the limit checked in leaveNative
  // until it is deleted. With nothing pending the result is null.
  return static_cast<jthrowable>(Local(S().pending));
}

void JNICALL ExceptionDescribe(JNIEnv*) {
  Enter("ExceptionDescribe", true);
  if (S().pending != nullptr) {
    std::fprintf(stderr, "fake JNI: ExceptionDescribe: %s: %s\n", S().pending->cls->name.c_str(),
                 S().pending->message.c_str());
  }
  // Describing an exception also clears it, as JNI specifies. A caller that needs it afterwards
  // must fetch it with ExceptionOccurred first.
  S().pending = nullptr;
}

void JNICALL ExceptionClear(JNIEnv*) {
  Enter("ExceptionClear", true);
  S().pending = nullptr;
}

jboolean JNICALL ExceptionCheck(JNIEnv*) {
  Enter("ExceptionCheck", true);
  return S().pending != nullptr ? JNI_TRUE : JNI_FALSE;
}

void JNICALL FatalError(JNIEnv*, const char* msg) { Die("FatalError: %s", msg != nullptr ? msg : "(null)"); }

jint JNICALL PushLocalFrame(JNIEnv*, jint) {
  Enter("PushLocalFrame", true);
  S().frames.emplace_back();
  return JNI_OK;
}

// Marks the frame's references dead, whether or not they were deleted before, so that a handle the
// library cached from an ended frame is reported on its next use.
void EndFrame() {
  for (Ref* r : S().frames.back()) r->live = false;
  S().frames.pop_back();
}

jobject JNICALL PopLocalFrame(JNIEnv*, jobject result) {
  Enter("PopLocalFrame", true);
  // While a native runs, the bottom frame is the one enterNative opened. Ending it here would
  // leave leaveNative without a frame, so at least two are required.
  if (S().frames.size() < 2) Die("PopLocalFrame without PushLocalFrame");
  // The result has to be resolved before its frame ends; afterwards its reference would be dead,
  // and using it would count as a violation. The new reference then belongs to the frame below.
  Obj* o = Deref(result, "PopLocalFrame");
  EndFrame();
  return Local(o);
}

jobject JNICALL NewGlobalRef(JNIEnv*, jobject ref) {
  Enter("NewGlobalRef");
  // The new reference points to the object and not to the given reference, so it is independent of
  // the frame. A null argument gives null.
  return MakeRef(Deref(ref, "NewGlobalRef"), 'G');
}

void JNICALL DeleteGlobalRef(JNIEnv*, jobject ref) {
  Enter("DeleteGlobalRef", true);
  Ref* r = AsRef(ref, "DeleteGlobalRef");
  if (r == nullptr) return;
  if (r->kind != 'G') Violation("DeleteGlobalRef of a %s reference", r->kind == 'L' ? "local" : "host");
  else if (!r->live) Violation("DeleteGlobalRef of a global reference already deleted");
  r->live = false;
}

void JNICALL DeleteLocalRef(JNIEnv*, jobject ref) {
  Enter("DeleteLocalRef", true);
  Ref* r = AsRef(ref, "DeleteLocalRef");
  if (r == nullptr) return;
  if (r->kind == 'G') Violation("DeleteLocalRef of a global reference");
  else if (r->kind == 'L' && !r->live) Violation("DeleteLocalRef of a local reference already deleted");
  if (r->kind == 'L') r->live = false;  // the host's own references outlive the call
}

jboolean JNICALL IsSameObject(JNIEnv*, jobject a, jobject b) {
  Enter("IsSameObject");
  // Compares the objects, not the handles: a local and a global reference to one object are equal,
  // and so are two nulls.
  return Deref(a, "IsSameObject") == Deref(b, "IsSameObject") ? JNI_TRUE : JNI_FALSE;
}

jobject JNICALL NewLocalRef(JNIEnv*, jobject ref) {
  Enter("NewLocalRef");
  return Local(Deref(ref, "NewLocalRef"));
}

jint JNICALL EnsureLocalCapacity(JNIEnv*, jint) {
  Enter("EnsureLocalCapacity");
  return JNI_OK;
}

jobject Construct(jclass cls, jmethodID ctor, std::vector<jvalue> args, const char* fn) {
  Class* c = ClassOf(cls, fn);
  Method* m = MethodOf(ctor);
  // The ID must come from exactly this class. A constructor of a superclass is rejected too, in
  // line with FindMethod, which does not look for constructors further up.
  if (m == nullptr || m->name != "<init>" || m->owner != c) Die("%s: not a constructor of %s", fn, c->name.c_str());
  Obj* o = NewObj(Kind::Instance, c);
  o->ctorArgs = args;
  // The library's objects that take a handle keep it in OnigHandle.handle (OnigSyntaxType(J)V);
  // others (OnigCaptureTreeNode) keep their arguments as ctorArgs for the test to read.
  if (Field* h = FindField(c, "handle"); h != nullptr && !args.empty() && m->sig.compare(0, 2, "(J") == 0) {
    o->fields[h] = args[0];
  }
  return Local(o);
}

jobject JNICALL NewObject(JNIEnv*, jclass cls, jmethodID ctor, ...) {
  Enter("NewObject");
  va_list ap;
  va_start(ap, ctor);
  std::vector<jvalue> args = ArgsFromVaList(MethodOf(ctor)->sig, ap);
  va_end(ap);
  return Construct(cls, ctor, args, "NewObject");
}

jobject JNICALL NewObjectV(JNIEnv*, jclass cls, jmethodID ctor, va_list ap) {
  Enter("NewObjectV");
  return Construct(cls, ctor, ArgsFromVaList(MethodOf(ctor)->sig, ap), "NewObjectV");
}

jobject JNICALL NewObjectA(JNIEnv*, jclass cls, jmethodID ctor, const jvalue* args) {
  Enter("NewObjectA");
  return Construct(cls, ctor, ArgsFromArray(MethodOf(ctor)->sig, args), "NewObjectA");
}

jclass JNICALL GetObjectClass(JNIEnv*, jobject obj) {
  Enter("GetObjectClass");
  return static_cast<jclass>(Local(DerefNonNull(obj, "GetObjectClass", "object")->cls->mirror));
}

jboolean JNICALL IsInstanceOf(JNIEnv*, jobject obj, jclass cls) {
  Enter("IsInstanceOf");
  Obj* o = Deref(obj, "IsInstanceOf");
  // Null counts as an instance of any class, as in JNI, where a null reference can be cast to any
  // type. The class argument is not looked at in that case.
  return o == nullptr || IsSubclass(o->cls, ClassOf(cls, "IsInstanceOf")) ? JNI_TRUE : JNI_FALSE;
}

// Shared by the instance and static lookups, with fn naming the one that was called. A constructor
// must have been declared in DeclareClasses, otherwise NoSuchMethodError is raised and null
// returned, so that a wrong constructor signature in the library shows up at once.
jmethodID LookupMethod(jclass cls, const char* name, const char* sig, bool isStatic, const char* fn) {
  Enter(fn);
  Class* c = ClassOf(cls, fn);
  if (Method* m = FindMethod(c, name, sig, isStatic)) return reinterpret_cast<jmethodID>(m);
  if (std::strcmp(name, "<init>") == 0) {
    Raise("java/lang/NoSuchMethodError", std::string(c->name) + ".<init>" + sig);
    return nullptr;
  }
  // Methods are not declared up front; any other lookup is answered, and a call aborts unless
  // this host implements it.
  c->methods.push_back(Method{c, name, sig, isStatic});
  return reinterpret_cast<jmethodID>(&c->methods.back());
}

jmethodID JNICALL GetMethodID(JNIEnv*, jclass cls, const char* name, const char* sig) {
  return LookupMethod(cls, name, sig, false, "GetMethodID");
}

jmethodID JNICALL GetStaticMethodID(JNIEnv*, jclass cls, const char* name, const char* sig) {
  return LookupMethod(cls, name, sig, true, "GetStaticMethodID");
}

// Ends the run with the class, name and signature of the method. It is noreturn, which is why the
// bodies produced by the macro below need no return statement even where they have a result type.
[[noreturn]] void NoImplementation(jmethodID id, const char* fn) {
  Method* m = MethodOf(id);
  if (m == nullptr) Die("%s: null method ID", fn);
  Die("%s: %s.%s%s called, which this host does not implement", fn, m->owner->name.c_str(), m->name.c_str(),
      m->sig.c_str());
}

// Defines the three forms that JNI has for each call, taking the arguments as an ellipsis, a
// va_list or a jvalue array. Recv is jobject for instance calls and jclass for static ones. Enter
// comes first, so a pending exception is reported before the abort.
#define FAKEJNI_UNIMPLEMENTED_CALL(Ret, Name, Recv)                                      \
  Ret JNICALL Name(JNIEnv*, Recv, jmethodID id, ...) {                                 \
    Enter(#Name);                                                                      \
    NoImplementation(id, #Name);                                                       \
  }                                                                                    \
  Ret JNICALL Name##V(JNIEnv*, Recv, jmethodID id, va_list) {                          \
    Enter(#Name "V");                                                                  \
    NoImplementation(id, #Name "V");                                                   \
  }                                                                                    \
  Ret JNICALL Name##A(JNIEnv*, Recv, jmethodID id, const jvalue*) {                    \
    Enter(#Name "A");                                                                  \
    NoImplementation(id, #Name "A");                                                   \
  }
// Calls into Java: the platform checks never reach a callback, a collection or a warning hook,
// so reaching one is reported with the method it would have called.
FAKEJNI_UNIMPLEMENTED_CALL(jobject, CallObjectMethod, jobject)
FAKEJNI_UNIMPLEMENTED_CALL(jboolean, CallBooleanMethod, jobject)
FAKEJNI_UNIMPLEMENTED_CALL(jint, CallIntMethod, jobject)
FAKEJNI_UNIMPLEMENTED_CALL(jlong, CallLongMethod, jobject)
FAKEJNI_UNIMPLEMENTED_CALL(void, CallStaticVoidMethod, jclass)
FAKEJNI_UNIMPLEMENTED_CALL(jint, CallStaticIntMethod, jclass)
FAKEJNI_UNIMPLEMENTED_CALL(jobject, CallStaticObjectMethod, jclass)
#undef FAKEJNI_UNIMPLEMENTED_CALL

// The one void call the checks reach: a native that replaces or frees a pattern has Java drop the
// pattern's bulk-scan state, which only Java's bulk scans create; here there is none to drop.
void CallVoid(jobject self, jmethodID id, const char* fn) {
  Method* m = MethodOf(id);
  if (m == nullptr) Die("%s: null method ID", fn);
  Obj* o = DerefNonNull(self, fn, "receiver");
  // A receiver that does not fit is a mistake of the library, so it is counted and the call
  // dropped, without reaching the abort for methods that have no implementation.
  if (m->isStatic || !IsSubclass(o->cls, m->owner)) {
    Violation("%s: %s.%s%s called on a %s", fn, m->owner->name.c_str(), m->name.c_str(), m->sig.c_str(),
              o->cls->name.c_str());
    return;
  }
  // The owner is compared as well as the name. The entry is created by LookupMethod in the class
  // that the library asked, so the ID must have been looked up on OnigRegex itself.
  if (m->owner->name == "vexmar/OnigRegex" && m->name == "dropBulkState" && m->sig == "()V") return;
  NoImplementation(id, fn);
}

void JNICALL CallVoidMethod(JNIEnv*, jobject self, jmethodID id, ...) {
  // The variable arguments are not read in any of the three forms, since the one method that is
  // accepted has the signature ()V.
  Enter("CallVoidMethod");
  CallVoid(self, id, "CallVoidMethod");
}
void JNICALL CallVoidMethodV(JNIEnv*, jobject self, jmethodID id, va_list) {
  Enter("CallVoidMethodV");
  CallVoid(self, id, "CallVoidMethodV");
}
void JNICALL CallVoidMethodA(JNIEnv*, jobject self, jmethodID id, const jvalue*) {
  Enter("CallVoidMethodA");
  CallVoid(self, id, "CallVoidMethodA");
}

jfieldID JNICALL GetFieldID(JNIEnv*, jclass cls, const char* name, const char* sig) {
  Enter("GetFieldID");
  Class* c = ClassOf(cls, "GetFieldID");
  Field* f = FindField(c, name);
  if (f == nullptr) {
    std::fprintf(stderr, "fake JNI: GetFieldID(%s, \"%s\", \"%s\"): not a field this host knows; made on demand\n",
                 c->name.c_str(), name, sig);
    c->fields.push_back(Field{c, name, sig});
    f = &c->fields.back();
  } else if (f->sig != sig) {
    Raise("java/lang/NoSuchFieldError", name);
    return nullptr;
  }
  return reinterpret_cast<jfieldID>(f);
}

// Returns a reference into the object, through which the typed getters read and the setters write.
// type is the first character of the expected signature, with L standing for any reference. A
// mismatch is counted, and the slot is returned all the same.
jvalue& FieldSlot(jobject obj, jfieldID id, char type, const char* fn) {
  Obj* o = DerefNonNull(obj, fn, "object");
  Field* f = FieldOf(id, fn);
  if (!IsSubclass(o->cls, f->owner)) Violation("%s: %s has no field %s", fn, o->cls->name.c_str(), f->name.c_str());
  if ((type == 'L' && f->sig[0] != 'L' && f->sig[0] != '[') || (type != 'L' && f->sig[0] != type)) {
    Violation("%s: field %s has type %s", fn, f->name.c_str(), f->sig.c_str());
  }
  auto it = o->fields.find(f);
  if (it == o->fields.end()) {
    // A Java field starts out as zero, false or null, so a slot that was not written yet is
    // created with all its bytes cleared.
    jvalue zero;
    std::memset(&zero, 0, sizeof zero);
    it = o->fields.emplace(f, zero).first;
  }
  return it->second;
}

jobject JNICALL GetObjectField(JNIEnv*, jobject obj, jfieldID id) {
  Enter("GetObjectField");
  // The slot holds the object itself, so it is wrapped in a new local reference, and two reads of
  // the same field give two different handles.
  return Local(reinterpret_cast<Obj*>(FieldSlot(obj, id, 'L', "GetObjectField").l));
}

void JNICALL SetObjectField(JNIEnv*, jobject obj, jfieldID id, jobject value) {
  Enter("SetObjectField");
  Obj* v = Deref(value, "SetObjectField");
  const std::string& sig = FieldOf(id, "SetObjectField")->sig;
  // Cuts the leading L and the trailing semicolon, so that Lvexmar/OnigCaptureTreeNode; becomes
  // vexmar/OnigCaptureTreeNode. Fields of an array type are not checked.
  if (sig.size() > 2 && sig[0] == 'L') CheckAssignable(v, sig.substr(1, sig.size() - 2), "SetObjectField");
  // Fields hold objects, not references: the value outlives the caller's local reference.
  FieldSlot(obj, id, 'L', "SetObjectField").l = reinterpret_cast<jobject>(v);
}

jlong JNICALL GetLongField(JNIEnv*, jobject obj, jfieldID id) {
  Enter("GetLongField");
  return FieldSlot(obj, id, 'J', "GetLongField").j;
}

void JNICALL SetLongField(JNIEnv*, jobject obj, jfieldID id, jlong value) {
  Enter("SetLongField");
  FieldSlot(obj, id, 'J', "SetLongField").j = value;
}

jint JNICALL GetIntField(JNIEnv*, jobject obj, jfieldID id) {
  Enter("GetIntField");
  return FieldSlot(obj, id, 'I', "GetIntField").i;
}

void JNICALL SetIntField(JNIEnv*, jobject obj, jfieldID id, jint value) {
  Enter("SetIntField");
  FieldSlot(obj, id, 'I', "SetIntField").i = value;
}

jstring JNICALL NewString(JNIEnv*, const jchar* chars, jsize length) {
  Enter("NewString");
  // A negative length or a missing text aborts here, but length 0 with a null pointer is accepted
  // and gives an empty string.
  if (length < 0) Die("NewString: negative length %ld", static_cast<long>(length));
  if (length > 0 && chars == nullptr) Die("NewString: null text");
  std::u16string text;
  for (jsize i = 0; i < length; i++) text.push_back(static_cast<char16_t>(chars[i]));
  return static_cast<jstring>(Local(NewStringObj(std::move(text))));
}

jsize JNICALL GetStringLength(JNIEnv*, jstring str) {
  Enter("GetStringLength");
  return static_cast<jsize>(StringObj(str, "GetStringLength")->chars.size());
}

const jchar* JNICALL GetStringChars(JNIEnv*, jstring str, jboolean* isCopy) {
  Enter("GetStringChars");
  // Reports a copy, which is the truth here. The caller must release it even so, as the copy stays
  // on the heap and in pins until then.
  if (isCopy != nullptr) *isCopy = JNI_TRUE;
  return static_cast<const jchar*>(PinCopy(StringObj(str, "GetStringChars"), false));
}

void JNICALL ReleaseStringChars(JNIEnv*, jstring str, const jchar* chars) {
  Enter("ReleaseStringChars", true);
  Unpin(str, chars, "ReleaseStringChars", false);
  delete[] chars;
}

jstring JNICALL NewStringUTF(JNIEnv*, const char* utf) {
  Enter("NewStringUTF");
  if (utf == nullptr) return nullptr;
  std::u16string text;
  // After malformed input the string still gets created, from the units decoded before the bad
  // sequence.
  if (!DecodeModifiedUtf8(utf, &text)) Violation("NewStringUTF: malformed modified UTF-8: %s", utf);
  return static_cast<jstring>(Local(NewStringObj(std::move(text))));
}

jsize JNICALL GetStringUTFLength(JNIEnv*, jstring str) {
  Enter("GetStringUTFLength");
  return static_cast<jsize>(EncodeModifiedUtf8(StringObj(str, "GetStringUTFLength")->chars).size());
}

const char* JNICALL GetStringUTFChars(JNIEnv*, jstring str, jboolean* isCopy) {
  Enter("GetStringUTFChars");
  std::string utf = EncodeModifiedUtf8(StringObj(str, "GetStringUTFChars")->chars);
  char* copy = new char[utf.size() + 1];
  // The extra byte copies the terminator from c_str(), since the caller receives no length along
  // with the pointer.
  std::memcpy(copy, utf.c_str(), utf.size() + 1);
  if (isCopy != nullptr) *isCopy = JNI_TRUE;
  S().pins[copy] = Pin{StringObj(str, "GetStringUTFChars"), false};
  return copy;
}

void JNICALL ReleaseStringUTFChars(JNIEnv*, jstring str, const char* chars) {
  Enter("ReleaseStringUTFChars", true);
  Unpin(str, chars, "ReleaseStringUTFChars", false);
  delete[] chars;
}

void JNICALL GetStringRegion(JNIEnv*, jstring str, jsize start, jsize len, jchar* buf) {
  Enter("GetStringRegion");
  Obj* o = StringObj(str, "GetStringRegion");
  // Both values are known to be non-negative before they are added as size_t. Even two times
  // 2147483647 is 4294967294, which fits in 32 bits, so the sum does not wrap on a 32-bit build.
  // For 5 units, start 3 with length 2 passes and length 3 raises.
  if (start < 0 || len < 0 || static_cast<size_t>(start) + static_cast<size_t>(len) > o->chars.size()) {
    Raise("java/lang/StringIndexOutOfBoundsException", "GetStringRegion");
    return;
  }
  for (jsize i = 0; i < len; i++) buf[i] = o->chars[start + i];
}

const jchar* JNICALL GetStringCritical(JNIEnv*, jstring str, jboolean* isCopy) {
  Enter("GetStringCritical");
  if (isCopy != nullptr) *isCopy = JNI_TRUE;
  const void* p = PinCopy(StringObj(str, "GetStringCritical"), true);
  // Raised after Enter and the copy, so that this call does not report itself. From here on, Enter
  // reports the calls made until the matching release.
  S().criticalDepth++;
  return static_cast<const jchar*>(p);
}

void JNICALL ReleaseStringCritical(JNIEnv*, jstring str, const jchar* chars) {
  // Lowered before Enter, which would otherwise see the region still open and report the very call
  // that ends it.
  S().criticalDepth--;
  Enter("ReleaseStringCritical", true);
  Unpin(str, chars, "ReleaseStringCritical", true);
  delete[] chars;
}

Obj* ArrayObj(jarray array, const char* fn) {
  Obj* o = DerefNonNull(array, fn, "array");
  if (o->kind != Kind::ObjectArray && o->kind != Kind::IntArray) Die("%s: argument is not an array", fn);
  return o;
}

jsize JNICALL GetArrayLength(JNIEnv*, jarray array) {
  Enter("GetArrayLength");
  Obj* o = ArrayObj(array, "GetArrayLength");
  return static_cast<jsize>(o->kind == Kind::ObjectArray ? o->elems.size() : o->ints.size());
}

jobjectArray JNICALL NewObjectArray(JNIEnv*, jsize length, jclass elementClass, jobject initial) {
  Enter("NewObjectArray");
  if (length < 0) {
    Raise("java/lang/NegativeArraySizeException", "NewObjectArray");
    return nullptr;
  }
  // The array object has java/lang/Object as its class, and the element type is kept separately in
  // elemClass. GetObjectClass on an array thus answers Object.
  Obj* a = NewObj(Kind::ObjectArray, Lookup("java/lang/Object"));
  a->elemClass = ClassOf(elementClass, "NewObjectArray")->name;
  // All elements start out as the same object, not as copies of it, and as null if no initial
  // value is given.
  a->elems.assign(static_cast<size_t>(length), Deref(initial, "NewObjectArray"));
  return static_cast<jobjectArray>(Local(a));
}

// Raises the exception itself when the index is out of range, so callers just return. Index 3 in
// an array of 3 gives the message Index 3 out of bounds for length 3.
bool ArrayIndexOk(Obj* a, jsize index, size_t size) {
  (void)a;
  if (index >= 0 && static_cast<size_t>(index) < size) return true;
  Raise("java/lang/ArrayIndexOutOfBoundsException", "Index " + std::to_string(index) + " out of bounds for length " +
                                                         std::to_string(size));
  return false;
}

jobject JNICALL GetObjectArrayElement(JNIEnv*, jobjectArray array, jsize index) {
  Enter("GetObjectArrayElement");
  Obj* a = ArrayObj(array, "GetObjectArrayElement");
  if (!ArrayIndexOk(a, index, a->elems.size())) return nullptr;
  return Local(a->elems[static_cast<size_t>(index)]);
}

void JNICALL SetObjectArrayElement(JNIEnv*, jobjectArray array, jsize index, jobject value) {
  Enter("SetObjectArrayElement");
  Obj* a = ArrayObj(array, "SetObjectArrayElement");
  Obj* v = Deref(value, "SetObjectArrayElement");
  if (!ArrayIndexOk(a, index, a->elems.size())) return;
  // A wrong element type is counted as a violation, but no ArrayStoreException is raised and the
  // element is stored nonetheless.
  CheckAssignable(v, a->elemClass, "SetObjectArrayElement");
  a->elems[static_cast<size_t>(index)] = v;
}

jintArray JNICALL NewIntArray(JNIEnv*, jsize length) {
  Enter("NewIntArray");
  if (length < 0) {
    Raise("java/lang/NegativeArraySizeException", "NewIntArray");
    return nullptr;
  }
  Obj* a = NewObj(Kind::IntArray, Lookup("java/lang/Object"));
  a->ints.assign(static_cast<size_t>(length), 0);
  return static_cast<jintArray>(Local(a));
}

// The same range test as in GetStringRegion, including the addition in size_t. An empty region at
// the very end of the array is allowed: start 4 and len 0 pass for 4 elements.
bool RegionOk(Obj* a, jsize start, jsize len) {
  if (start >= 0 && len >= 0 && static_cast<size_t>(start) + static_cast<size_t>(len) <= a->ints.size()) return true;
  Raise("java/lang/ArrayIndexOutOfBoundsException", "array region");
  return false;
}

void JNICALL GetIntArrayRegion(JNIEnv*, jintArray array, jsize start, jsize len, jint* buf) {
  Enter("GetIntArrayRegion");
  Obj* a = ArrayObj(array, "GetIntArrayRegion");
  if (RegionOk(a, start, len)) std::memcpy(buf, a->ints.data() + start, sizeof(jint) * static_cast<size_t>(len));
}

void JNICALL SetIntArrayRegion(JNIEnv*, jintArray array, jsize start, jsize len, const jint* buf) {
  Enter("SetIntArrayRegion");
  Obj* a = ArrayObj(array, "SetIntArrayRegion");
  if (RegionOk(a, start, len)) std::memcpy(a->ints.data() + start, buf, sizeof(jint) * static_cast<size_t>(len));
}

jint JNICALL GetJavaVM(JNIEnv*, JavaVM** out) {
  Enter("GetJavaVM");
  *out = &S().vmObj;
  return JNI_OK;
}

jobjectRefType JNICALL GetObjectRefType(JNIEnv*, jobject obj) {
  Enter("GetObjectRefType");
  Ref* r = AsRef(obj, "GetObjectRefType");
  // Null and deleted references are a legitimate question here, so AsRef is used instead of Deref,
  // which would count a violation for the deleted one. Host references are reported as local,
  // since that is how a native sees its arguments.
  if (r == nullptr || !r->live) return JNIInvalidRefType;
  return r->kind == 'G' ? JNIGlobalRefType : JNILocalRefType;
}

// ----- the JavaVM functions --------------------------------------------------------------------

jint JNICALL GetEnv(JavaVM*, void** penv, jint version) {
  // Only the listed versions are accepted; another value gives JNI_EVERSION and a null
  // environment. refuseGetEnv forces that answer for known versions too, which lets the host
  // exercise the library's failure path.
  bool known = version == JNI_VERSION_1_1 || version == JNI_VERSION_1_2 || version == JNI_VERSION_1_4 ||
               version == JNI_VERSION_1_6 || version == JNI_VERSION_1_8 || version == JNI_VERSION_9 ||
               version == JNI_VERSION_10;
  if (S().refuseGetEnv || !known) {
    *penv = nullptr;
    return JNI_EVERSION;
  }
  *penv = &S().envObj;
  return JNI_OK;
}

jint JNICALL AttachCurrentThread(JavaVM*, void** penv, void*) {
  *penv = &S().envObj;
  return JNI_OK;
}

jint JNICALL DetachCurrentThread(JavaVM*) { return JNI_OK; }

jint JNICALL DestroyJavaVM(JavaVM*) { Die("DestroyJavaVM called by the library"); }

// ----- traps for every slot left unimplemented ---------------------------------------------------

template <size_t N>
void JNICALL EnvTrap() {
  Die("JNIEnv slot %u (%s) called, which this host does not implement", static_cast<unsigned>(N),
      N < kJniSlotCount ? kJniSlotNames[N] : "?");
}

template <size_t N>
void JNICALL VmTrap() {
  Die("JavaVM slot %u called, which this host does not implement", static_cast<unsigned>(N));
}

// Treats the table as an array of pointers, which the static_assert confirms by size. Copying the
// bytes fills the slots without naming the members, so it also covers those this host knows
// nothing about.
template <typename Table, size_t... I>
void FillTraps(Table* table, void (JNICALL* const* traps)(), std::index_sequence<I...>) {
  void* slots[] = {reinterpret_cast<void*>(traps[I])...};
  static_assert(sizeof slots == sizeof(Table), "a function table is an array of pointers");
  std::memcpy(table, slots, sizeof slots);
}

constexpr size_t kEnvSlots = sizeof(JNINativeInterface_) / sizeof(void*);
constexpr size_t kVmSlots = sizeof(JNIInvokeInterface_) / sizeof(void*);

// Expands the index sequence into the addresses of EnvTrap<0>, EnvTrap<1> and so on, so that the
// position in the array equals the slot number.
template <size_t... I>
constexpr auto EnvTraps(std::index_sequence<I...>) {
  return std::array<void (JNICALL*)(), sizeof...(I)>{{&EnvTrap<I>...}};
}

template <size_t... I>
constexpr auto VmTraps(std::index_sequence<I...>) {
  return std::array<void (JNICALL*)(), sizeof...(I)>{{&VmTrap<I>...}};
}

// The traps go in first and the implemented functions overwrite them afterwards. The other order
// would replace the implementations, and a missing trap would leave a null pointer to crash on
// without a message.
void BuildTables(State& s) {
  static_assert(sizeof(JNINativeInterface_) % sizeof(void*) == 0, "unexpected JNIEnv table layout");
  static const auto envTraps = EnvTraps(std::make_index_sequence<kEnvSlots>());
  static const auto vmTraps = VmTraps(std::make_index_sequence<kVmSlots>());
  FillTraps(&s.table, envTraps.data(), std::make_index_sequence<kEnvSlots>());
  FillTraps(&s.invoke, vmTraps.data(), std::make_index_sequence<kVmSlots>());
  // EnvTrap takes its names from that header by slot number. If the counts differ, the names could
  // belong to other slots, so the host refuses to start.
  if (kJniSlotCount != kEnvSlots) Die("jni_slot_names.h lists %u slots, jni.h has %u", kJniSlotCount, unsigned(kEnvSlots));

  JNINativeInterface_& t = s.table;
  t.GetVersion = GetVersion;
  t.FindClass = FindClass;
  t.GetSuperclass = GetSuperclass;
  t.IsAssignableFrom = IsAssignableFrom;
  t.Throw = Throw;
  t.ThrowNew = ThrowNew;
  t.ExceptionOccurred = ExceptionOccurred;
  t.ExceptionDescribe = ExceptionDescribe;
  t.ExceptionClear = ExceptionClear;
  t.ExceptionCheck = ExceptionCheck;
  t.FatalError = FatalError;
  t.PushLocalFrame = PushLocalFrame;
  t.PopLocalFrame = PopLocalFrame;
  t.NewGlobalRef = NewGlobalRef;
  t.DeleteGlobalRef = DeleteGlobalRef;
  t.DeleteLocalRef = DeleteLocalRef;
  t.IsSameObject = IsSameObject;
  t.NewLocalRef = NewLocalRef;
  t.EnsureLocalCapacity = EnsureLocalCapacity;
  t.NewObject = NewObject;
  t.NewObjectV = NewObjectV;
  t.NewObjectA = NewObjectA;
  t.GetObjectClass = GetObjectClass;
  t.IsInstanceOf = IsInstanceOf;
  t.GetMethodID = GetMethodID;
  t.GetStaticMethodID = GetStaticMethodID;
  t.CallObjectMethod = CallObjectMethod;
  t.CallObjectMethodV = CallObjectMethodV;
  t.CallObjectMethodA = CallObjectMethodA;
  t.CallBooleanMethod = CallBooleanMethod;
  t.CallBooleanMethodV = CallBooleanMethodV;
  t.CallBooleanMethodA = CallBooleanMethodA;
  t.CallIntMethod = CallIntMethod;
  t.CallIntMethodV = CallIntMethodV;
  t.CallIntMethodA = CallIntMethodA;
  t.CallLongMethod = CallLongMethod;
  t.CallLongMethodV = CallLongMethodV;
  t.CallLongMethodA = CallLongMethodA;
  t.CallVoidMethod = CallVoidMethod;
  t.CallVoidMethodV = CallVoidMethodV;
  t.CallVoidMethodA = CallVoidMethodA;
  t.CallStaticVoidMethod = CallStaticVoidMethod;
  t.CallStaticVoidMethodV = CallStaticVoidMethodV;
  t.CallStaticVoidMethodA = CallStaticVoidMethodA;
  t.CallStaticIntMethod = CallStaticIntMethod;
  t.CallStaticIntMethodV = CallStaticIntMethodV;
  t.CallStaticIntMethodA = CallStaticIntMethodA;
  t.CallStaticObjectMethod = CallStaticObjectMethod;
  t.CallStaticObjectMethodV = CallStaticObjectMethodV;
  t.CallStaticObjectMethodA = CallStaticObjectMethodA;
  t.GetFieldID = GetFieldID;
  t.GetObjectField = GetObjectField;
  t.SetObjectField = SetObjectField;
  t.GetLongField = GetLongField;
  t.SetLongField = SetLongField;
  t.GetIntField = GetIntField;
  t.SetIntField = SetIntField;
  t.NewString = NewString;
  t.GetStringLength = GetStringLength;
  t.GetStringChars = GetStringChars;
  t.ReleaseStringChars = ReleaseStringChars;
  t.NewStringUTF = NewStringUTF;
  t.GetStringUTFLength = GetStringUTFLength;
  t.GetStringUTFChars = GetStringUTFChars;
  t.ReleaseStringUTFChars = ReleaseStringUTFChars;
  t.GetStringRegion = GetStringRegion;
  t.GetStringCritical = GetStringCritical;
  t.ReleaseStringCritical = ReleaseStringCritical;
  t.GetArrayLength = GetArrayLength;
  t.NewObjectArray = NewObjectArray;
  t.GetObjectArrayElement = GetObjectArrayElement;
  t.SetObjectArrayElement = SetObjectArrayElement;
  t.NewIntArray = NewIntArray;
  t.GetIntArrayRegion = GetIntArrayRegion;
  t.SetIntArrayRegion = SetIntArrayRegion;
  t.GetJavaVM = GetJavaVM;
  t.GetObjectRefType = GetObjectRefType;

  // The three reserved slots of the interface are not functions, so their traps are replaced by
  // null.
  s.invoke.reserved0 = s.invoke.reserved1 = s.invoke.reserved2 = nullptr;
  s.invoke.DestroyJavaVM = DestroyJavaVM;
  s.invoke.AttachCurrentThread = AttachCurrentThread;
  s.invoke.DetachCurrentThread = DetachCurrentThread;
  s.invoke.GetEnv = GetEnv;
  // There is one environment for all callers, so attaching as a daemon differs in nothing from a
  // normal attach.
  s.invoke.AttachCurrentThreadAsDaemon = AttachCurrentThread;
  s.envObj.functions = &s.table;
  s.vmObj.functions = &s.invoke;
}

State* g_state = nullptr;

State& S() {
  if (g_state == nullptr) {
    // Assigned before the two setup calls, because DeclareClasses reaches the state through S()
    // again. If the pointer were still null then, S() would call itself without end.
    g_state = new State();
    BuildTables(*g_state);
    DeclareClasses();
  }
  return *g_state;
}

Obj* HostObj(jobject ref, const char* fn) { return DerefNonNull(ref, fn, "object"); }

}  // namespace

// ----- the host's side -------------------------------------------------------------------------

JNIEnv* env() { return &S().envObj; }
JavaVM* vm() { return &S().vmObj; }

// Unlike the library's FindClass, this aborts on an unknown name instead of creating a class, so a
// typing error in a test does not pass unnoticed.
jclass findClass(const char* name) {
  Class* c = Lookup(name);
  if (c == nullptr) Die("host: unknown class %s", name);
  return static_cast<jclass>(MakeRef(c->mirror, 'H'));
}

// No constructor runs: the object starts without any field entries, and the host sets what it
// needs, for example handle, through setLongField.
jobject newObject(const char* className) {
  Class* c = Lookup(className);
  if (c == nullptr) Die("host: unknown class %s", className);
  return MakeRef(NewObj(Kind::Instance, c), 'H');
}

jstring newString(const std::u16string& text) { return static_cast<jstring>(MakeRef(NewStringObj(text), 'H')); }

jobjectArray newStringArray(jsize length) {
  Obj* a = NewObj(Kind::ObjectArray, Lookup("java/lang/Object"));
  // Set so that SetObjectArrayElement can report a library that stores something other than a
  // string. The elements start as null.
  a->elemClass = "java/lang/String";
  a->elems.assign(static_cast<size_t>(length), nullptr);
  return static_cast<jobjectArray>(MakeRef(a, 'H'));
}

// Does what FieldSlot does but looks the field up by name and compares no type, so the caller has
// to use the accessor that fits the declaration. It does not go through Enter, so the host can
// read fields while an exception is pending.
static jvalue& HostField(jobject obj, const char* name) {
  Obj* o = HostObj(obj, "host field access");
  Field* f = FindField(o->cls, name);
  if (f == nullptr) Die("host: %s has no field %s", o->cls->name.c_str(), name);
  auto it = o->fields.find(f);
  if (it == o->fields.end()) {
    jvalue zero;
    std::memset(&zero, 0, sizeof zero);
    it = o->fields.emplace(f, zero).first;
  }
  return it->second;
}

jlong getLongField(jobject obj, const char* name) { return HostField(obj, name).j; }
void setLongField(jobject obj, const char* name, jlong value) { HostField(obj, name).j = value; }
jobject getObjectField(jobject obj, const char* name) {
  // The slot holds an Obj pointer, which is wrapped in a host reference. That one stays usable
  // across natives, as it belongs to no frame.
  return MakeRef(reinterpret_cast<Obj*>(HostField(obj, name).l), 'H');
}

jobject arrayElement(jobjectArray array, jsize index) {
  // A bad index throws std::out_of_range from at(), not a Java exception. A negative one becomes a
  // huge size_t and is caught the same way.
  return MakeRef(HostObj(array, "host array access")->elems.at(static_cast<size_t>(index)), 'H');
}

void setArrayElement(jobjectArray array, jsize index, jobject value) {
  HostObj(array, "host array access")->elems.at(static_cast<size_t>(index)) = Deref(value, "host array access");
}

std::u16string stringChars(jstring str) { return StringObj(str, "host string access")->chars; }

bool isString(jobject obj) {
  Obj* o = Deref(obj, "host");
  return o != nullptr && o->kind == Kind::String;
}

bool exceptionPending() { return S().pending != nullptr; }
std::string pendingClassName() { return S().pending != nullptr ? S().pending->cls->name : std::string(); }
std::string pendingMessage() { return S().pending != nullptr ? S().pending->message : std::string(); }
void clearException() { S().pending = nullptr; }

int violations() { return S().violations; }
int pinnedTexts() { return static_cast<int>(S().pins.size()); }
// Counts over all references handed out so far, since deleted ones stay in the store. Comparing
// the number before and after a sequence of natives shows whether the library leaks global
// references.
int liveGlobalRefs() {
  int n = 0;
  for (const Ref& r : S().refs) n += r.kind == 'G' && r.live;
  return n;
}

void refuseGetEnv(bool refuse) { S().refuseGetEnv = refuse; }

// To be called before each native and paired with leaveNative. Until then the references the
// library receives are tied to this frame.
void enterNative() { S().frames.emplace_back(); }

// Checks what the native left behind, ends its frame and passes the result on as a host reference,
// which outlives the frame. A pending exception is left for the host to examine and clear.
jobject leaveNative(jobject result) {
  // The JVM guarantees a native 16 local references beyond its arguments; -Xcheck:jni warns past
  // that unless the native asked for more.
  size_t live = 0;
  // Counts what is still live in the frame, the result included, so references deleted during the
  // call do not matter. 16 pass and 17 are reported.
  for (Ref* r : S().frames.back()) live += r->live;
  if (live > 16) Violation("a native returned holding %u live local references", static_cast<unsigned>(live));
  // Resolved before EndFrame, which would mark a local result as dead. A native that returns a
  // reference it has already deleted is reported here.
  Obj* o = Deref(result, "native result");
  EndFrame();
  if (S().criticalDepth != 0) {
    Violation("a native returned inside a critical region");
    // Reset after the report, so that one unreleased critical text does not make each later JNI
    // call a violation as well.
    S().criticalDepth = 0;
  }
  return MakeRef(o, 'H');
}

}  // namespace fakejni
