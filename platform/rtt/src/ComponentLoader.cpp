/*
 * Finds, opens and indexes shared libraries that build components, so that a component can be
 * created from a type name alone. One process-wide loader keeps three collections behind one
 * mutex: imported package names, opened library paths, and a map from type name to factory. import
 * scans each root's gnulinux/<package> directory for lib*.so files and opens each one through
 * loadLibraryLocked. loadLibraryLocked reads the library's createComponent and getComponentType
 * symbols and records a factory under the returned type name. loadComponent later copies that
 * factory out under the lock and calls it after releasing the lock.
 */
#include <rtt/TaskContext.hpp>
#include <rtt/deployment/ComponentLoader.hpp>

#include "Report.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace RTT
{
using internal::report;

namespace
{
const char* kLoaderCategory = "rtt.ComponentLoader";

using CreateFn = TaskContext* (*)(std::string);
using TypeFn = std::string (*)();
}  // namespace

ComponentLoader& ComponentLoader::Instance()
{
  // A function-local static is built once, on the first call, and its construction is thread-safe,
  // so every caller shares this one loader.
  static ComponentLoader loader;
  return loader;
}

std::vector<std::string> ComponentLoader::defaultRoots()
{
  std::vector<std::string> roots;
  // Each non-empty entry of the colon-separated variable gets "/lib/orocos" appended. For example,
  // "/opt/a::/usr" gives "/opt/a/lib/orocos" and "/usr/lib/orocos", and an unset variable gives an
  // empty list.
  const char* env = std::getenv("CMAKE_PREFIX_PATH");
  std::stringstream ss(env ? env : "");
  std::string prefix;
  while (std::getline(ss, prefix, ':'))
    if (!prefix.empty())
      roots.push_back(prefix + "/lib/orocos");
  return roots;
}

bool ComponentLoader::isImported(const std::string& package) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return importedPackages_.count(package) > 0;
}

bool ComponentLoader::import(const std::string& package, const std::vector<std::string>& roots)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // A package that is already imported succeeds without looking at roots, so a repeat call with an
  // empty root list still returns true.
  if (importedPackages_.count(package))
    return true;
  // Rejects names that could reach outside gnulinux under a root, such as "../gnulinux", as well
  // as the empty name.
  if (package.empty() || package.find('/') != std::string::npos || package == "." || package == "..")
  {
    report(kLoaderCategory, internal::kError, "import: '" + package + "' is not a package name");
    return false;
  }
  std::vector<std::string> libraries;
  std::string searched;
  for (const auto& root : roots)
  {
    fs::path dir = fs::path(root) / "gnulinux" / package;
    // Every tried directory is recorded, whether or not it exists, so that the failure message can
    // list them all.
    searched += (searched.empty() ? "" : ", ") + dir.string();
    std::error_code ec;
    // The error_code overloads make a missing or unreadable directory a skip instead of an
    // exception; if the iterator below fails to open, its loop simply runs zero times.
    if (!fs::is_directory(dir, ec))
      continue;
    std::vector<std::string> here;
    for (const auto& entry : fs::directory_iterator(dir, ec))
    {
      const std::string name = entry.path().filename().string();
      // rfind("lib", 0) == 0 is a prefix test. extension() looks only at the last suffix, so
      // "libfoo.so.1" is skipped.
      if (entry.is_regular_file(ec) && name.rfind("lib", 0) == 0 && entry.path().extension() == ".so")
        here.push_back(entry.path().string());
    }
    // Files are sorted within each root while the roots keep their given order, so the load order
    // is stable and an earlier root's library claims a duplicate type first.
    std::sort(here.begin(), here.end());
    libraries.insert(libraries.end(), here.begin(), here.end());
  }
  if (libraries.empty())
  {
    report(kLoaderCategory, internal::kError,
           "import: no component libraries of package '" + package + "' in " +
               (searched.empty() ? std::string("(no search directories)") : searched));
    return false;
  }
  bool ok = true;
  for (const auto& lib : libraries)
    ok = loadLibraryLocked(lib) && ok;
  if (ok)
    importedPackages_.insert(package);
  return ok;
}

bool ComponentLoader::loadLibrary(const std::string& path)
{
  std::lock_guard<std::mutex> lock(mutex_);
  return loadLibraryLocked(path);
}

bool ComponentLoader::loadLibraryLocked(const std::string& path)
{
  std::error_code ec;
  // The weakly canonical path is the key, so two spellings of one file (for example, with "..")
  // load it once; if canonicalisation fails, the raw path is used as the key.
  std::string key = fs::weakly_canonical(path, ec).string();
  if (ec)
    key = path;
  if (loadedLibraries_.count(key))
    return true;
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call. RTLD_LOCAL keeps this
  // library's symbols out of the global namespace, so each createComponent is found only through
  // its own handle.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle)
  {
    const char* err = dlerror();
    report(kLoaderCategory, internal::kError, "cannot load component library " + path + ": " + (err ? err : "?"));
    return false;
  }
  auto create = reinterpret_cast<CreateFn>(dlsym(handle, "createComponent"));
  auto type = reinterpret_cast<TypeFn>(dlsym(handle, "getComponentType"));
  if (!create || !type)
  {
    report(kLoaderCategory, internal::kError,
           path + " is not a component library: it exports no createComponent and getComponentType");
    dlclose(handle);
    return false;
  }
  const std::string typeName = type();
  // The library is recorded before the duplicate check, so a library that only repeats a known
  // type is also never opened again or closed.
  loadedLibraries_.insert(key);  // kept loaded: its code may run until exit
  // The first library to register a type wins. A later one with the same type still counts as
  // loaded and returns true, but its factory is never used.
  if (factories_.count(typeName))
  {
    report(kLoaderCategory, internal::kWarning,
           "component type '" + typeName + "' of " + path + " is already known; keeping the first one");
    return true;
  }
  // The factory holds a raw function pointer into the library, which stays valid because opened
  // component libraries are never closed.
  factories_[typeName] = [create](const std::string& name) { return create(name); };
  report(kLoaderCategory, internal::kInfo, "loaded component type '" + typeName + "' from " + path);
  return true;
}

bool ComponentLoader::hasComponentType(const std::string& type) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return factories_.count(type) > 0;
}

std::vector<std::string> ComponentLoader::listComponentTypes() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& f : factories_)
    out.push_back(f.first);
  return out;
}

TaskContext* ComponentLoader::loadComponent(const std::string& instance_name, const std::string& type)
{
  // The factory is copied out so that the lock is released before user code runs. The mutex is not
  // recursive, so a component constructor that calls back into the loader would otherwise
  // deadlock.
  Factory factory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = factories_.find(type);
    if (it == factories_.end())
    {
      report(kLoaderCategory, internal::kError,
             "unknown component type '" + type + "' (import the package that holds it first)");
      return nullptr;
    }
    factory = it->second;
  }
  try
  {
    // The loader keeps no pointer to the created component. A null result or an exception from the
    // factory is logged and becomes nullptr.
    TaskContext* tc = factory(instance_name);
    if (!tc)
      report(kLoaderCategory, internal::kError, "the factory of '" + type + "' created no component");
    return tc;
  }
  catch (const std::exception& e)
  {
    report(kLoaderCategory, internal::kError, "creating a '" + type + "' named '" + instance_name + "' failed: " + e.what());
  }
  catch (...)
  {
    report(kLoaderCategory, internal::kError, "creating a '" + type + "' named '" + instance_name + "' failed");
  }
  return nullptr;
}

}  // namespace RTT
