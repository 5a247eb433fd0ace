/*
 * Keeps one table of registered objects, keyed first by type and then by name. The constructor
 * claims an entry and Find reads it, both under the registry's mutex. The table holds bare
 * pointers and nothing removes them, so a registered object has to live as long as lookups can
 * happen.
 */
#include "base/trelkainit.h"

#include <map>
#include <mutex>

#include "base/logging.h"

namespace {

struct InitializerData {
  TrelkaInitializer* initializer_obj = nullptr;
  bool initializer_obj_constructed = false;
};

struct TypeData {
  std::map<std::string, InitializerData> initializers;
  // Nothing in these libraries runs initializers, so this stays false.
  bool initializers_executed = false;
};

class InitializerRegistry {
 public:
  static InitializerRegistry& Get() {
    // Built on first use, so static objects in other source files can register whatever order they
    // are constructed in.
    static InitializerRegistry registry;
    return registry;
  }
  std::mutex mutex;
  std::map<std::string, TypeData> types;
};

}  // namespace

TrelkaInitializer::TrelkaInitializer(const char* type, const char* name, Function function)
    : type_(type), name_(name), function_(function), done_(false), running_(false) {
  InitializerRegistry& registry = InitializerRegistry::Get();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Indexing creates the type's entry on its first registration. Find uses find() instead, so a
  // failed lookup adds nothing.
  TypeData& type_data = registry.types[type_];
  if (type_data.initializers_executed) {
    LOG_AT(ERROR, "base/trelkainit.cc", 178)
        << "Registering initializer '" << name_ << "' too late: some initializers of type '"
        << type_ << "' have executed";
  }
  InitializerData* idata = &type_data.initializers[name_];
  TrelkaInitializer* init = this;
  // The first object claims the name. A different object finds the pointer already set, leaves it
  // alone and fails the check that follows.
  if (idata->initializer_obj == nullptr) idata->initializer_obj = init;
  CHECK_EQ_AT(idata->initializer_obj, init, "base/trelkainit.cc", 186)
      << "There is more than one initializer with name '" << name_ << "'";
  // A second construction at the same address passes the pointer check, so only this flag catches
  // it.
  CHECK_AT(!idata->initializer_obj_constructed, "base/trelkainit.cc", 317)
      << ": Multiple occurrences of initializer '" << name_ << "'";
  idata->initializer_obj_constructed = true;
}

TrelkaInitializer* TrelkaInitializer::Find(const std::string& type, const std::string& name) {
  InitializerRegistry& registry = InitializerRegistry::Get();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto type_it = registry.types.find(type);
  if (type_it == registry.types.end()) return nullptr;
  auto it = type_it->second.initializers.find(name);
  return it == type_it->second.initializers.end() ? nullptr : it->second.initializer_obj;
}
