"""Lists the writable data objects of the library's static archives (nm,
System V format, demangled) and fails on any that the allow-list below does
not name: module-wide mutable state must not come back unnoticed.

    check_writable_data.py NM ARCHIVE...

Only objects of the library's own code are looked at (names in namespace
trelvo, or extern "C" names starting with trelvo_ or Trelvo); data the
compiler adds (exception personality references, guard variables, sanitizer
metadata) is not state of the library.
"""

import re
import subprocess
import sys

# (pattern of the demangled name, archive module or None for any, why it may be writable)
ALLOWED = [
    (r"trelvo::moduleFile\(\)::file", "api",
     "the one module-wide file of the functions of Trelvo.h"),
    (r"trelvo::(standardErrorSink|discardSink)\(\)::sink", None,
     "stateless sinks: nothing but their vtable pointer, set at first use"),
    (r"trelvo::(\(anonymous namespace\)::)?code_tables\(\)::tables", "codecs",
     "Group 4 code tables, built once at first use, read-only after"),
    (r"trelvo::layout::(\(anonymous namespace\)::)?layouts\(\)::.*(table|storage)", "layout",
     "record layout table, built once at first use, read-only after"),
    (r"trelvo::layout::dictionaryFor\(int\)::(dictionaries|none)", "layout",
     "the dictionaries, built and indexed once at first use, read-only after"),
    (r"trelvo::(\(anonymous namespace\)::)?number_blocks", "layout",
     "the decimal texts of row numbers, each block of them made once at its first use "
     "(an atomic pointer set once), read-only after"),
    (r"trelvo::(bilevel|gray)_palette\(\)::palette", "platform",
     "constant palettes, built once at first use"),
    (r"trelvo::wsq::wsq_kernels\(\)::chosen", "wsq",
     "the processor's kernel set, chosen once at first use"),
    (r"trelvo::wsq::(\(anonymous namespace\)::)?kept_work$", "wsq",
     "thread-local work blocks of the decoder, kept for the thread's next decode"),
    (r"trelvo::gray_row_to_bgr\(.*\)::chosen", "platform",
     "the processor's gray conversion, chosen once at first use"),
    (r"trelvo::wsq::(\(anonymous namespace\)::)?forced_kernels", "wsq",
     "thread-local test hook: a test's kernel choice for its own thread"),
    (r"trelvo::wsq::(\(anonymous namespace\)::)?whole_images_forced", "wsq",
     "thread-local test hook: a test's choice of whole images for its own thread"),
    (r"trelvo::platform::(\(anonymous namespace\)::)?(calls|fail_at)", "platform",
     "thread-local test seam of the buffer allocator"),
    (r"trelvo::platform::(\(anonymous namespace\)::)?seen_(from|to|next)", "platform",
     "thread-local: the heap blocks this thread was given lately, to skip asking the system"),
    (r"trelvo::platform::(\(anonymous namespace\)::)?kept_pixels", "platform",
     "bitmap pixel blocks released and kept for the next bitmaps, behind a mutex"),
    (r"trelvo::platform::hardwareThreads\(\)::threads", "platform",
     "the machine's thread count, asked once at first use"),
    (r"trelvo::validate::(\(anonymous namespace\)::)?blockFunction\(bool\)::sha", "validate",
     "whether the processor has SHA instructions, asked once at first use"),
    (r"trelvo::validate::rulesFor\(.*\)::all", "validate",
     "the field rules of every edition, built once at first use, const after"),
    (r"trelvo::validate::tableAccepts\(.*\)::tables", "validate",
     "the code tables by name, indexed once at first use, const after"),
    (r"trelvo::(\(anonymous namespace\)::)?kEmpty", "model",
     "an empty constant string, constructed once"),
    (r"trelvo::.*::(empty|none)$", None,
     "empty constant strings inside accessors, constructed once"),
]

WRITABLE = re.compile(r"^\.(data|bss|tdata|tbss)(\.|$)")
NOT_STATE = re.compile(r"^(DW\.ref\.|guard variable for |typeinfo|vtable|__asan|__ubsan|__sancov|\.L)")


def module_of(archive):
    m = re.search(r"libtrelvo_([a-z0-9]+)\.a$", archive)
    return m.group(1) if m else archive


def objects(nm, archive):
    out = subprocess.run([nm, "-C", "--defined-only", "-f", "sysv", archive],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        cols = [c.strip() for c in line.split("|")]
        if len(cols) < 7:
            continue
        name, section = cols[0], cols[6]
        if not WRITABLE.match(section) or section.startswith(".data.rel.ro"):
            continue
        if NOT_STATE.match(name):
            continue
        if not (name.startswith("trelvo::") or name.startswith("trelvo_") or name.startswith("Trelvo")):
            continue
        yield name, section


def main():
    nm, archives = sys.argv[1], sys.argv[2:]
    failures, seen = [], 0
    for archive in archives:
        module = module_of(archive)
        for name, section in objects(nm, archive):
            seen += 1
            # Clang's demangler marks names of the C++11 string ABI with
            # "[abi:cxx11]"; the allow-list names them without it.
            plain = name.replace("[abi:cxx11]", "")
            ok = any(re.fullmatch(p, plain) and (m is None or m == module) for p, m, _ in ALLOWED)
            if not ok:
                failures.append("%s: %s [%s]" % (module, name, section))
    if failures:
        print("writable data outside the allow-list (module-wide mutable state?):")
        print("\n".join(sorted(set(failures))))
        return 1
    print("%d writable objects, all on the allow-list" % seen)
    return 0


if __name__ == "__main__":
    sys.exit(main())
