#ifndef RTT_DEPLOYMENT_COMPONENTLOADER_HPP
#define RTT_DEPLOYMENT_COMPONENTLOADER_HPP

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace RTT
{
class TaskContext;

// Loads component libraries and creates components by type name.
//
// A package's component libraries are the shared libraries (lib*.so) in
// <root>/gnulinux/<package>/ under any of the search roots. The default roots
// are <prefix>/lib/orocos for every prefix in CMAKE_PREFIX_PATH (so a sourced
// devel space's components are found). Libraries stay loaded for the life of
// the process.
class ComponentLoader
{
public:
  using Factory = std::function<TaskContext*(const std::string& instance_name)>;

  static ComponentLoader& Instance();

  // Loads every component library of `package`; false, with a report, when
  // the package has none under the roots or one of them fails to load.
  // Importing a package again loads nothing new and succeeds.
  bool import(const std::string& package, const std::vector<std::string>& roots);
  bool import(const std::string& package) { return import(package, defaultRoots()); }
  bool isImported(const std::string& package) const;
  static std::vector<std::string> defaultRoots();

  // Loads one component library by path.
  bool loadLibrary(const std::string& path);

  bool hasComponentType(const std::string& type) const;
  std::vector<std::string> listComponentTypes() const;
  // A new component of a known type, or nullptr (reported).
  TaskContext* loadComponent(const std::string& instance_name, const std::string& type);

private:
  ComponentLoader() = default;
  bool loadLibraryLocked(const std::string& path);

  mutable std::mutex mutex_;
  std::map<std::string, Factory> factories_;
  std::set<std::string> loadedLibraries_;
  std::set<std::string> importedPackages_;
};

}  // namespace RTT

#endif
