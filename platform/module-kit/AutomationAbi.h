/*
 * The automation object boundary.
 *
 * A module (a shared object) serves one or more classes, each known by a
 * programmatic identifier. Everything that crosses between a module and its
 * caller is declared here, in plain C: no C++ types, no exceptions and no
 * ownership of memory allocated on the other side.
 *
 * Memory rule: every pointer an object hands out (a string in a result
 * variant, an error description) stays owned by the object and stays valid
 * until the next call on that object or its release, whichever comes first.
 * The caller copies what it wants to keep. Arguments passed in are only
 * borrowed for the duration of the call.
 *
 * Threading: an object is used from one thread at a time; the caller side
 * keeps each object on the thread that created it. The one exception is
 * interrupt() (version 2), which any thread may call at any time before
 * release.
 *
 * Versions: a table's abi_version says which entries it has. Version 1 has
 * invoke, error_description and release; version 2 adds members and
 * interrupt, either of which may be NULL where the object does not offer
 * it. A caller reads an entry of version 2 only when abi_version >= 2, so a
 * version-1 module keeps working unchanged; a table of a version the caller
 * does not know (0, or above QB_ABI_VERSION) is refused. An object's table
 * (the vtable pointer and what it points at) stays the same from its
 * creation to its release.
 *
 * Class list as data: a module may also declare its classes in an ELF note
 * (QB_MODULE_CLASS_NOTE below), which the registration tool reads without
 * loading the module, so that registering runs none of its code. A module
 * without the note is loaded and asked (qb_module_classes), as before.
 */
#ifndef QB_AUTOMATION_ABI_H
#define QB_AUTOMATION_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QB_ABI_VERSION 2u        /* the newest version, which this header declares */
#define QB_ABI_VERSION_MEMBERS 2u /* the first version with members and interrupt */

/* Variant types. */
enum {
    QB_VT_EMPTY = 0,  /* no value */
    QB_VT_I4 = 3,     /* signed 32-bit integer in i4 */
    QB_VT_STRING = 8  /* UTF-16 text: str points at len code units, not terminated */
};

typedef struct qb_variant {
    int32_t type;
    int32_t i4;
    const uint16_t *str;
    uint32_t len;
} qb_variant;

/* Kinds of late-bound call. */
enum {
    QB_CALL_METHOD = 1,        /* invoke a method */
    QB_CALL_PROPERTY_GET = 2,  /* read a property */
    QB_CALL_PROPERTY_PUT = 4,  /* write a property; one argument, the value */
    QB_CALL_METHOD_OR_GET = 3  /* either, as the object offers the member */
};

/* Status codes of invoke(). */
enum {
    QB_OK = 0,
    QB_E_UNKNOWN_MEMBER = 1, /* the object has no member of that name */
    QB_E_WRONG_KIND = 2,     /* the member exists but not for this kind of call */
    QB_E_BAD_ARGUMENTS = 3,  /* wrong number or types of arguments */
    QB_E_FAILED = 4          /* the member ran and failed (or was interrupted); see error_description */
};

typedef struct qb_object qb_object;

/* One member of an object, as members() lists it (version 2).
 * name: 1 to 255 printable ASCII characters other than space,
 * NUL-terminated, spelt as invoke() is best called with; no two members of
 * one list have names equal ignoring ASCII case.
 * kinds: the call kinds the member answers, a non-zero bit-or of
 * QB_CALL_METHOD, QB_CALL_PROPERTY_GET and QB_CALL_PROPERTY_PUT: a method
 * is QB_CALL_METHOD, a read-write property QB_CALL_PROPERTY_GET |
 * QB_CALL_PROPERTY_PUT, a member offered as a method and as a property get
 * QB_CALL_METHOD_OR_GET. A call of kind QB_CALL_METHOD_OR_GET reaches a
 * member with either of its two bits.
 * argument_count: the number of arguments the method takes, from 0 to
 * 65535, or -1 when it takes any number (a property get takes none and a
 * put one, whatever this says; a property alone says 0).
 * description: one line of NUL-terminated UTF-8 (no line break), at most
 * 1024 bytes, possibly empty; NULL reads as empty.
 * A caller that finds a list breaking these rules uses none of it. */
typedef struct qb_member_info {
    const char *name;
    int32_t kinds;
    int32_t argument_count;
    const char *description;
} qb_member_info;

typedef struct qb_object_vtable {
    uint32_t abi_version; /* QB_ABI_VERSION */

    /* Calls the member named by the NUL-terminated ASCII name, looked up
     * case-insensitively. args[0..argc) are the arguments in order. On
     * QB_OK *result holds the returned value (QB_VT_EMPTY when none). */
    int32_t (*invoke)(qb_object *self, const char *member, int32_t kind,
                      const qb_variant *args, uint32_t argc, qb_variant *result);

    /* The object's own description of the last failed invoke(): UTF-16,
     * *len code units. Never NULL; empty when there is nothing to say. */
    const uint16_t *(*error_description)(qb_object *self, uint32_t *len);

    /* Ends the object; self is invalid afterwards. */
    void (*release)(qb_object *self);

    /* ---- version 2: read only when abi_version >= 2; each may be NULL ---- */

    /* Stores the object's members, *count of them (at most 4096), in an
     * array owned by the object and unchanged until its release (the memory
     * rule's exception: other calls on the object do not end it). Called as
     * any call is, from the object's thread. Returns QB_OK, or QB_E_FAILED
     * when it cannot say. The list is what invoke() answers: names match
     * invoke()'s lookup, and a kind a member lacks there gives
     * QB_E_WRONG_KIND. */
    int32_t (*members)(qb_object *self, const qb_member_info **members, uint32_t *count);

    /* Asks the object to end the call it is running on another thread as
     * soon as it can: a call waiting on the network or on a time-out returns
     * QB_OK with its failure result, or QB_E_FAILED, as its member documents,
     * with error_description or the object's own error text saying it was
     * interrupted; the object stays usable. Safe from any thread while the
     * object lives, never blocks and never calls back into the caller; not
     * safe inside a signal handler (call it from the work a handler defers).
     * An interrupt while no call runs is forgotten when the next call
     * begins (one that comes just as a call begins may end that call or be
     * forgotten): a caller that wants a call ended repeats the interrupt
     * until the call returns. */
    void (*interrupt)(qb_object *self);
} qb_object_vtable;

struct qb_object {
    const qb_object_vtable *vtable;
};

/*
 * Entry points a module exports under these exact names.
 *
 * qb_module_classes: stores a pointer to an array of *count NUL-terminated
 * programmatic identifiers, owned by the module for its lifetime.
 *
 * qb_module_create: creates an object of the class named by prog_id.
 * Returns QB_OK and stores the object, or QB_E_FAILED with *object NULL.
 */
typedef int32_t (*qb_module_classes_fn)(const char *const **ids, uint32_t *count);
typedef int32_t (*qb_module_create_fn)(const char *prog_id, qb_object **object);

#define QB_MODULE_CLASSES_SYMBOL "qb_module_classes"
#define QB_MODULE_CREATE_SYMBOL "qb_module_create"

/*
 * The class list as data: an ELF note the registration tool reads from the
 * module's file without loading it.
 *
 * Declare it once in the module, at file scope, in C or C++, with the
 * identifiers as one string literal, each ended by a NUL (the literal's own
 * NUL ends the last):
 *
 *     QB_MODULE_CLASS_NOTE("Quorbelin.Client");
 *     QB_MODULE_CLASS_NOTE("Example.One\0Example.Two");
 *
 * It must list exactly the identifiers qb_module_classes gives, in any
 * order: the tool registers what the note says and does not ask the
 * module. Each identifier is 1 to 255 printable ASCII characters other than
 * space and '='.
 *
 * The note: a section of type SHT_NOTE named QB_NOTE_SECTION (allocated, so
 * it also stands in a PT_NOTE segment and survives strip), holding one note
 * of owner QB_NOTE_OWNER and type QB_NOTE_CLASSES, whose descriptor is the
 * identifiers, each followed by one NUL. Several such notes (one per use of
 * the macro) are read as one list in their order. A note that does not
 * follow these rules makes the tool refuse the module rather than load it.
 * With --gc-sections the note is kept where the compiler knows the retain
 * attribute (GCC 11, clang 13); otherwise keep the section in the link.
 */
#define QB_NOTE_SECTION ".note.quorbelin"
#define QB_NOTE_OWNER "quorbelin"
#define QB_NOTE_CLASSES 1u

#if defined(__has_attribute)
#if __has_attribute(retain)
#define QB_NOTE_RETAIN_ __attribute__((retain))
#endif
#endif
#ifndef QB_NOTE_RETAIN_
#define QB_NOTE_RETAIN_
#endif

#define QB_NOTE_JOIN2_(a, b) a##b
#define QB_NOTE_JOIN_(a, b) QB_NOTE_JOIN2_(a, b)

/* "" ids: only a string literal compiles. The record's size is a multiple
 * of 4, as notes are laid out one after another. */
#define QB_MODULE_CLASS_NOTE(ids)                                                                             \
    __attribute__((section(QB_NOTE_SECTION), used, aligned(4))) QB_NOTE_RETAIN_ static const struct {      \
        uint32_t namesz;                                                                                      \
        uint32_t descsz;                                                                                      \
        uint32_t type;                                                                                        \
        char name[(sizeof(QB_NOTE_OWNER) + 3u) & ~3u];                                                        \
        char desc[(sizeof("" ids) + 3u) & ~3u];                                                               \
    } QB_NOTE_JOIN_(qb_module_class_note_, __LINE__) = {sizeof(QB_NOTE_OWNER), sizeof("" ids), QB_NOTE_CLASSES, \
                                                         QB_NOTE_OWNER, "" ids}

#ifdef __cplusplus
}
#endif

#endif
