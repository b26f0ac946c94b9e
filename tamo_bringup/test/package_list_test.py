#!/usr/bin/python3
"""Checks that scripts/packages.txt covers every Debian package the workspace uses.

Collects the files outside the workspace that the builds and the programs use:
the compilers' dependency files of every target, the CMake files and programs
that configuring read or found, the libraries every link named, the shared
libraries every built program and library needs, the programs that the scripts,
CMake files and tests start, and the Python modules that the Python code and
the scripts import. Finds the Debian package that owns each file and checks
that it is in the dependency closure (Depends and Pre-Depends) of the packages
that packages.txt names, or Essential, or of priority required. Works from the
local package database only: no network.

Usage: package_list_test.py [--packages FILE] [--without PACKAGE] [--root DIR] [DIR ...]
Reads every build*/ and devel*/ folder under the root, and the given folders.
Exit status 0 when nothing is missing, 1 with one line per missing package
(and one file that needs it), 2 on a usage error.
"""

import argparse
import ast
import glob
import importlib.util
import os
import re
import shutil
import struct
import subprocess
import sys

SEARCH_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def read_package_list(path):
    with open(path, encoding="utf-8") as f:
        return [ln.strip() for ln in f if ln.strip() and not ln.lstrip().startswith("#")]


# ---------------------------------------------------------------- package database

class PackageDb:
    """The installed packages: their relations, and which one owns each file."""

    def __init__(self):
        fmt = "${db:Status-Abbrev}\t${Package}\t${Essential}\t${Priority}\t${Provides}\t${Pre-Depends}\t${Depends}\n"
        out = subprocess.run(["dpkg-query", "-W", "-f", fmt], check=True, capture_output=True, text=True).stdout
        self.installed = {}
        self.providers = {}
        for line in out.splitlines():
            status, name, essential, priority, provides, predepends, depends = line.split("\t")
            if not status.startswith("ii"):
                continue
            self.installed[name] = (essential == "yes", priority, parse_relations(predepends) + parse_relations(depends))
            for group in parse_relations(provides):
                for virtual in group:
                    self.providers.setdefault(virtual, []).append(name)
        self.owners = {}
        for listing in glob.glob("/var/lib/dpkg/info/*.list"):
            package = os.path.basename(listing)[: -len(".list")].split(":")[0]
            with open(listing, encoding="utf-8", errors="replace") as f:
                for path in f:
                    self.owners.setdefault(path.rstrip("\n"), package)

    def resolve(self, name):
        """The installed packages that satisfy a relation on name."""
        if name in self.installed:
            return [name]
        return sorted(self.providers.get(name, []))

    def closure(self, roots):
        """roots and everything they depend on, taking the first installed alternative of each choice."""
        seen = set()
        todo = list(roots)
        while todo:
            name = todo.pop()
            if name in seen:
                continue
            seen.add(name)
            for group in self.installed.get(name, (False, "", []))[2]:
                chosen = []
                for alternative in group:
                    chosen = self.resolve(alternative)
                    if chosen:
                        break
                todo.extend(chosen[:1])
        return seen

    def always_there(self):
        return {n for n, (essential, priority, _) in self.installed.items() if essential or priority == "required"}

    def owner(self, path):
        """The package owning path, trying the /usr-merged twin and each step of its symbolic links."""
        seen = set()
        while path and path not in seen:
            seen.add(path)
            for candidate in (path, usr_twin(path)):
                if candidate in self.owners:
                    return self.owners[candidate]
            if not os.path.islink(path):
                break
            path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
        real = os.path.realpath(path) if path else path
        for candidate in (real, usr_twin(real)):
            if candidate in self.owners:
                return self.owners[candidate]
        return None


def parse_relations(text):
    """'a (>= 1) | b:any, c' -> [['a', 'b'], ['c']]"""
    groups = []
    for part in text.split(","):
        names = [re.sub(r"[\s(\[].*$", "", alt.strip()).split(":")[0] for alt in part.split("|")]
        names = [n for n in names if n]
        if names:
            groups.append(names)
    return groups


def usr_twin(path):
    for short in ("/bin/", "/sbin/", "/lib/", "/lib64/"):
        if path.startswith(short):
            return "/usr" + path
        if path.startswith("/usr" + short):
            return path[len("/usr"):]
    return path


# ---------------------------------------------------------------- what the workspace uses

class Uses:
    """Files outside the workspace, each with one place that needs it."""

    def __init__(self, root):
        self.root = os.path.realpath(root) + os.sep
        self.files = {}
        self.seen = set()
        self.unresolved = []

    def add(self, path, why):
        if path in self.seen:
            return
        self.seen.add(path)
        path = os.path.normpath(path)
        if not os.path.isabs(path) or os.path.realpath(path).startswith(self.root) or path.startswith(self.root):
            return
        if path.startswith(("/proc/", "/dev/", "/tmp/", "/sys/")) or not os.path.exists(path):
            return
        self.files.setdefault(path, why)


def relative(path, root):
    return os.path.relpath(path, root) if path.startswith(root) else path


def scan_build_dir(build, uses):
    """Dependency files, CMake inputs and cache entries, and link lines of one build directory."""
    for dirpath, dirnames, filenames in os.walk(build):
        for name in filenames:
            path = os.path.join(dirpath, name)
            why = relative(path, uses.root)
            if name.endswith(".d"):
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read().replace("\\\n", " ")
                for token in text.split():
                    if token.startswith("/") and not token.endswith(":"):
                        uses.add(token, why)
            elif name == "link.txt":
                with open(path, encoding="utf-8", errors="replace") as f:
                    for token in f.read().split():
                        for piece in re.split(r"[,:]", token.replace("-Wl,", "")):
                            if piece.startswith("/") and os.path.isfile(piece):
                                uses.add(piece, why)
    makefile = os.path.join(build, "CMakeFiles", "Makefile.cmake")
    if os.path.exists(makefile):
        with open(makefile, encoding="utf-8", errors="replace") as f:
            for token in re.findall(r'"(/[^"]+)"', f.read()):
                if os.path.isfile(token):
                    uses.add(token, relative(makefile, uses.root))
    cache = os.path.join(build, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r"^[^#/][^:=]*:FILEPATH=(/.*)$", line.strip())
                if m and os.path.isfile(m.group(1)):
                    uses.add(m.group(1), relative(cache, uses.root) + " (" + line.split(":")[0] + ")")


def elf_needed(path):
    """The DT_NEEDED names of a 64-bit little-endian ELF file, or None when it is not one."""
    try:
        with open(path, "rb") as f:
            head = f.read(64)
            if len(head) < 64 or head[:4] != b"\x7fELF" or head[4] != 2 or head[5] != 1:
                return None
            e_type = struct.unpack_from("<H", head, 16)[0]
            if e_type not in (2, 3):  # executables and shared objects only
                return None
            e_phoff = struct.unpack_from("<Q", head, 32)[0]
            e_phentsize, e_phnum = struct.unpack_from("<HH", head, 54)
            f.seek(e_phoff)
            phdrs = f.read(e_phentsize * e_phnum)
            loads, dynamic = [], None
            for i in range(e_phnum):
                p_type, _, p_offset, p_vaddr, _, p_filesz = struct.unpack_from("<IIQQQQ", phdrs, i * e_phentsize)
                if p_type == 1:
                    loads.append((p_vaddr, p_offset, p_filesz))
                elif p_type == 2:
                    dynamic = (p_offset, p_filesz)
            if dynamic is None:
                return []
            f.seek(dynamic[0])
            dyn = f.read(dynamic[1])
            needed, strtab, strsz = [], None, 0
            for i in range(0, len(dyn) - 15, 16):
                tag, val = struct.unpack_from("<qQ", dyn, i)
                if tag == 0:
                    break
                if tag == 1:
                    needed.append(val)
                elif tag == 5:
                    strtab = val
                elif tag == 10:
                    strsz = val
            if strtab is None:
                return []
            offset = next((off + strtab - va for va, off, sz in loads if va <= strtab < va + sz), None)
            if offset is None:
                return []
            f.seek(offset)
            strings = f.read(strsz)
            return [strings[n:strings.index(b"\0", n)].decode() for n in needed]
    except (OSError, ValueError, struct.error):
        return None


def library_cache():
    out = subprocess.run(["/sbin/ldconfig", "-p"], check=True, capture_output=True, text=True).stdout
    libs = {}
    for line in out.splitlines():
        m = re.match(r"^\s*(\S+) \(([^)]*)\) => (\S+)$", line)
        if m and "x86-64" in m.group(2) or (m and "64" in m.group(2)):
            libs.setdefault(m.group(1), m.group(3))
    return libs


def scan_binaries(dirs, uses, own_libs):
    cache = library_cache()
    for top in dirs:
        for dirpath, dirnames, filenames in os.walk(top):
            if "CMakeFiles" in dirpath.split(os.sep):
                continue
            for name in filenames:
                path = os.path.join(dirpath, name)
                if os.path.islink(path) or not (".so" in name or os.access(path, os.X_OK)):
                    continue
                needed = elf_needed(path)
                for soname in needed or []:
                    if soname in cache:
                        uses.add(cache[soname], relative(path, uses.root) + " (needs " + soname + ")")
                    elif soname not in own_libs:
                        uses.unresolved.append("%s needs %s, which no installed library provides" %
                                               (relative(path, uses.root), soname))


def source_files(root):
    """The workspace's own files: everything but build products and version control."""
    files = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith((".git", "build", "devel", "install"))]
        files.extend(os.path.join(dirpath, n) for n in filenames)
    return files


def shell_builtins():
    out = subprocess.run(["bash", "-c", "compgen -b; compgen -k"], capture_output=True, text=True).stdout
    return set(out.split())


SHELL_PREFIXES = {"env", "exec", "command", "nohup", "time", "sudo", "!", "then", "do", "else", "elif", "if",
                  "while", "until", "{", "}", "(", "xargs"}


def shell_commands(text):
    """The command names a shell script starts (a line-based approximation)."""
    names = []
    text = re.sub(r"<<-?\s*'?(\w+)'?.*?\n(.*?)\n\s*\1\n", "\n", text, flags=re.S)  # here-documents
    for line in text.splitlines():
        line = re.sub(r"(^|\s)#.*$", "", line)
        for segment in re.split(r"\|\||&&|[;|&`]|\$\(|\(|\)", line):
            words = segment.split()
            while words:
                w = words[0]
                if (w in SHELL_PREFIXES or re.match(r"^\w+=", w) or (w.startswith("-") and w != "-") or
                        re.match(r'^"?\$\{\w+\[@\]\}"?$', w)):  # "${sudo[@]}" apt-get ...
                    words.pop(0)
                    continue
                if w in ("timeout", "taskset") and len(words) > 2:
                    words = words[2:] if w == "timeout" else words[3:]
                    continue
                break
            if words and re.match(r"^([A-Za-z][\w.+-]*|/[\w./+-]+)$", words[0]):
                names.append(words[0])
    return names


SOURCE_COMMAND_PATTERNS = [
    re.compile(r'ChildProcess\s*\w*\s*\(\s*\{\s*"([A-Za-z][\w.+-]*)"'),  # test_support::ChildProcess({ "prog", ...
    re.compile(r'"([A-Za-z][\w.+-]*) -'),  # a command line in a string: "prog -x ..."
    re.compile(r'(?:run|Popen|call|check_call|check_output|execvp)\(\s*\[\s*["\']([A-Za-z][\w.+-]*)["\']'),
]


def cmake_commands(text):
    names = re.findall(r"\bCOMMAND\s+([A-Za-z][\w.+-]*)", text)
    names += re.findall(r"find_program\(\s*\w+\s+(?:NAMES\s+)?([A-Za-z][\w.+-]*)", text)
    return names


IMPORT_LINE = re.compile(r"^\s*(?:from\s+([\w.]+)\s+import\b|import\s+([\w., ]+?)\s*(?:#.*)?$)", re.M)


def python_imports(text, is_python):
    modules = []
    if is_python:
        try:
            for node in ast.walk(ast.parse(text)):
                if isinstance(node, ast.Import):
                    modules += [a.name for a in node.names]
                elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
                    modules.append(node.module)
            return [m.split(".")[0] for m in modules]
        except SyntaxError:
            pass
    for a, b in IMPORT_LINE.findall(text):
        for m in ([a] if a else [x.strip().split(" ")[0] for x in b.split(",")]):
            if m:
                modules.append(m.split(".")[0])
    return modules


def scan_sources(root, uses):
    """Programs and Python modules that the repository's scripts, CMake files and sources use."""
    builtins = shell_builtins()
    programs, modules, local_modules = {}, {}, set()
    for path in source_files(root):
        name = os.path.basename(path)
        if name.endswith(".py"):
            local_modules.add(name[:-3])
        if os.path.isdir(path) and os.path.exists(os.path.join(path, "__init__.py")):
            local_modules.add(name)
    for path in source_files(root):
        name = os.path.basename(path)
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except (UnicodeDecodeError, OSError):
            continue
        first = text.split("\n", 1)[0]
        is_shell = name.endswith((".sh", ".bash")) or (first.startswith("#!") and "sh" in first.split("/")[-1]
                                                        and "python" not in first)
        is_python = name.endswith(".py") or (first.startswith("#!") and "python" in first)
        why = relative(path, uses.root)
        found = []
        if is_shell:
            found += shell_commands(text)
        if name == "CMakeLists.txt" or name.endswith(".cmake"):
            found += cmake_commands(text)
        if name.endswith((".cpp", ".cc", ".h", ".hpp", ".py")) or is_python:
            for pattern in SOURCE_COMMAND_PATTERNS:
                found += pattern.findall(text)
        if name.endswith(".launch"):
            found += re.findall(r'launch-prefix="([A-Za-z][\w.+-]*)', text)
        for program in found:
            if program not in builtins:
                programs.setdefault(program, why)
        if is_python or is_shell or name.endswith((".cpp", ".launch")):
            for module in python_imports(text, is_python):
                modules.setdefault(module, why)
    for program, why in sorted(programs.items()):
        path = program if program.startswith("/") else shutil.which(program, path=SEARCH_PATH)
        if path:
            uses.add(path, why + " (runs " + program + ")")
    for module, why in sorted(modules.items()):
        if module in local_modules or module in sys.builtin_module_names:
            continue
        try:
            found = importlib.util.find_spec(module)
        except (ImportError, ValueError):
            found = None
        if found is None:
            uses.unresolved.append("%s imports the Python module %s, which is not installed" % (why, module))
            continue
        origin = found.origin if found.origin not in (None, "built-in", "frozen", "namespace") else None
        if origin is None and found.submodule_search_locations:
            origin = next(iter(found.submodule_search_locations), None)
            if origin and os.path.exists(os.path.join(origin, "__init__.py")):
                origin = os.path.join(origin, "__init__.py")
        if origin:
            uses.add(origin, why + " (imports " + module + ")")


# ---------------------------------------------------------------- the check

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")),
                        help="the workspace's source root (default: this file's repository)")
    parser.add_argument("--packages", help="the package list (default: ROOT/scripts/packages.txt)")
    parser.add_argument("--without", action="append", default=[], metavar="PACKAGE",
                        help="check as if the list did not name PACKAGE (to see the check catch it)")
    parser.add_argument("dirs", nargs="*", help="more build or devel directories to read")
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    # The workspace's own Python modules, whether or not its environment is entered.
    sys.path[:0] = sorted(glob.glob(os.path.join(root, "devel*", "lib", "python3*", "dist-packages")))
    packages_file = args.packages or os.path.join(root, "scripts", "packages.txt")
    if not os.path.isfile(packages_file):
        parser.error("no package list at " + packages_file)
    extra = [os.path.realpath(d) for d in args.dirs if os.path.isdir(d)]
    builds = sorted(set(d for d in glob.glob(os.path.join(root, "build*")) if os.path.isdir(d)) | set(extra))
    devels = sorted(set(d for d in glob.glob(os.path.join(root, "devel*")) if os.path.isdir(d)) | set(extra))
    if not builds:
        parser.error("no build directory under %s: build the workspace first" % root)

    db = PackageDb()
    listed = [p for p in read_package_list(packages_file) if p not in args.without]
    problems = ["%s names %s, which is not installed" % (relative(packages_file, root + os.sep), p)
                for p in listed if p not in db.installed]
    allowed = db.closure(listed) | db.closure(db.always_there())

    uses = Uses(root)
    own_libs = set()
    for top in [root] + [d for d in extra if not d.startswith(root + os.sep)]:
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = [d for d in dirnames if d not in (".git", "CMakeFiles")]
            own_libs.update(n for n in filenames if ".so" in n)
    for build in builds:
        scan_build_dir(build, uses)
    scan_binaries(sorted(set(builds + devels)), uses, own_libs)
    scan_sources(root, uses)

    missing, unowned = {}, 0
    for path, why in sorted(uses.files.items()):
        package = db.owner(path)
        if package is None:
            unowned += 1
            continue
        if package not in allowed:
            missing.setdefault(package, (path, why))
    for package, (path, why) in sorted(missing.items()):
        problems.append("%s is missing: %s needs %s" % (package, why, path))
    problems += uses.unresolved
    print("package_list_test: %d files outside the workspace in use (%d owned by no package), "
          "%d packages listed, %d in their closure" % (len(uses.files), unowned, len(listed), len(allowed)))
    if problems:
        print("package_list_test: %s does not cover what the workspace uses:" % packages_file)
        for p in problems:
            print("  " + p)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
