/*
 * Keeps the process-wide lookup from class names and element names to element classes behind one
 * reader-writer lock. Registration writes under the exclusive lock; lookups copy a pointer out
 * under the shared lock and return it after release. Both add and fallback call class functions
 * with the lock free, so that such a function may itself use the tables.
 */
#include "core/JXCElementClasses.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "core/JXCContainer.h"
#include "core/JXCErrorResponse.h"
#include "core/JXCModelFoundation.h"
#include "core/JXCObject.h"
#include "core/JXCResponseObject.h"
#include "core/JXCRootContainer.h"

namespace {

struct Tables {
  std::shared_mutex lock;
  // The keys only view the text behind cls.name(), so that text must live as long as the table.
  // Element names below are copied into strings instead, and std::less<> lets them be searched by
  // string_view without a temporary string.
  std::unordered_map<std::string_view, const JXCClass*> byName;  // names are static texts
  std::map<std::string, JXCElementClasses::Chooser, std::less<>> byElement;
  JXCElementClasses::ClassFunction fallback = nullptr;
};

// Built on first use (thread-safe), never destroyed; starts with core's own
// element classes and their model twins.
Tables& tables() {
  // Runs inside the static's one-time initialisation, so the class functions called here must not
  // come back into tables().
  static Tables* t = [] {
    auto* made = new Tables;
    for (JXCElementClasses::ClassFunction f : {
             &JXCObjectModel::staticClass,
             &JXCObject::staticClass,
             &JXCContainerModel::staticClass,
             &JXCContainer::staticClass,
             &JXCRootContainerModel::staticClass,
             &JXCRootContainer::staticClass,
             &JXCErrorResponseModel::staticClass,
             &JXCErrorResponse::staticClass,
             &JXCResponseObjectModel::staticClass,
             &JXCResponseObject::staticClass,
         }) {
      const JXCClass& cls = f();
      made->byName.emplace(cls.name(), &cls);
    }
    return made;
  }();
  return *t;
}

}  // namespace

void JXCElementClasses::add(std::initializer_list<ClassFunction> classes) {
  Tables& t = tables();
  for (ClassFunction f : classes) {
    const JXCClass& cls = f();  // made outside the lock: a class may look others up
    // Locked anew for each class, so a concurrent lookup can see the first classes of a list
    // before the last.
    std::unique_lock lock(t.lock);
    t.byName[cls.name()] = &cls;
  }
}

void JXCElementClasses::addElement(std::string_view elementName, Chooser choose) {
  Tables& t = tables();
  std::unique_lock lock(t.lock);
  t.byElement[std::string(elementName)] = choose;
}

void JXCElementClasses::setFallback(ClassFunction fallback) {
  Tables& t = tables();
  std::unique_lock lock(t.lock);
  t.fallback = fallback;
}

const JXCClass* JXCElementClasses::named(std::string_view className) {
  Tables& t = tables();
  std::shared_lock lock(t.lock);
  auto it = t.byName.find(className);
  return it == t.byName.end() ? nullptr : it->second;
}

JXCElementClasses::Chooser JXCElementClasses::chooserForElement(std::string_view elementName) {
  Tables& t = tables();
  std::shared_lock lock(t.lock);
  auto it = t.byElement.find(elementName);
  // Null tells the caller that this element has no chooser of its own.
  return it == t.byElement.end() ? nullptr : it->second;
}

const JXCClass* JXCElementClasses::fallback() {
  Tables& t = tables();
  ClassFunction f;
  {
    std::shared_lock lock(t.lock);
    // Only the pointer is read under the lock. Calling f() in here would block for good if it
    // registered a class, as this thread would wait for its own shared lock.
    f = t.fallback;
  }
  // Until a fallback is set, or after it is set to null, JXCObject stands in, so the result is
  // never null.
  return f ? &f() : &JXCObject::staticClass();
}

const JXCClass* JXCClass::named(std::string_view name) { return JXCElementClasses::named(name); }
