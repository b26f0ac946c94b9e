#ifndef GAZEBO_COMMON_PLUGIN_HH_
#define GAZEBO_COMMON_PLUGIN_HH_

#include <gazebo/physics/PhysicsTypes.hh>

#include <sdf/Element.hh>

#include <boost/shared_ptr.hpp>

#include <string>

namespace gazebo
{
enum PluginType
{
  WORLD_PLUGIN,
  MODEL_PLUGIN,
  SENSOR_PLUGIN,
  SYSTEM_PLUGIN,
  VISUAL_PLUGIN,
  GUI_PLUGIN
};

namespace detail
{
/** \brief Finds and opens a plug-in library and returns its `RegisterPlugin`.
 *
 * A file name without '/' is looked for in the folders of GAZEBO_PLUGIN_PATH,
 * then LD_LIBRARY_PATH, then the `lib` folder of every CMAKE_PREFIX_PATH entry;
 * one with '/' is opened as given. `resolved` receives the path opened.
 * \throws common::Exception naming the library and the folders searched, or
 * the loader's own error, or the missing entry point. */
void* LoadPluginFactory(const std::string& filename, const std::string& pluginName, std::string& resolved);
/** \brief Raises common::Exception: the library's `RegisterPlugin` returned no plug-in. */
[[noreturn]] void ThrowNoPlugin(const std::string& resolved, const std::string& pluginName);
}  // namespace detail

/** \brief Base of the plug-in kinds: a plug-in's library file and its name. */
template <class T>
class PluginT
{
public:
  typedef boost::shared_ptr<T> TPtr;

  virtual ~PluginT() = default;

  /** \brief The library file name as the description gives it. */
  std::string GetFilename() const { return filename; }
  /** \brief The plug-in's name from the description. */
  std::string GetHandle() const { return handleName; }
  PluginType GetType() const { return type; }

  /** \brief Opens the library (see detail::LoadPluginFactory) and makes a plug-in
   *  with its `RegisterPlugin`. \throws common::Exception when that fails or the
   *  factory returns nothing. */
  static TPtr Create(const std::string& filename, const std::string& name)
  {
    std::string resolved;
    auto factory = reinterpret_cast<T* (*)()>(detail::LoadPluginFactory(filename, name, resolved));
    TPtr plugin(factory());
    if (!plugin)
      detail::ThrowNoPlugin(resolved, name);
    plugin->filename = filename;
    plugin->handleName = name;
    return plugin;
  }

protected:
  std::string filename;
  std::string handleName;
  PluginType type = MODEL_PLUGIN;
};

/** \brief A plug-in attached to one model.
 *
 * Life cycle, all in the simulator's main thread except where said:
 * - construction: by the library's `RegisterPlugin`;
 * - Load(model, sdf): once, after the model is in the world; `sdf` is the
 *   plug-in's own element (its children are the plug-in's settings);
 * - Init(): once, after every plug-in of the world is loaded;
 * - callbacks of world-update-begin: once per step, in the world's update thread,
 *   before the physics step; they may set joint forces for that step;
 * - Reset(): on every world reset, between steps;
 * - destruction: when the model goes, after the last step.
 * An exception from any of these ends the simulator host with its message.
 */
class ModelPlugin : public PluginT<ModelPlugin>
{
public:
  ModelPlugin() { this->type = MODEL_PLUGIN; }
  virtual ~ModelPlugin() = default;

  virtual void Load(physics::ModelPtr model, sdf::ElementPtr sdf) = 0;
  virtual void Init() {}
  virtual void Reset() {}
};

typedef boost::shared_ptr<ModelPlugin> ModelPluginPtr;

}  // namespace gazebo

/** \brief Exports `RegisterPlugin`, the entry through which the simulator makes
 *  the plug-in `classname` from its library. */
#define GZ_REGISTER_MODEL_PLUGIN(classname)                                                \
  extern "C" __attribute__((visibility("default"))) gazebo::ModelPlugin* RegisterPlugin(); \
  gazebo::ModelPlugin* RegisterPlugin() { return new classname(); }

#endif
