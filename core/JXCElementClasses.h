// The element factory's tables. Core knows only its own classes; each higher
// floor registers its element classes once at start-up (model/, sync/; the
// program and the test main call `registerSubsystems()` of app/), so no core
// file includes a concrete class of a higher floor. The code is a static
// library, so nothing registers itself from a static initialiser.
//
// Registration may run on any thread and more than once (later entries of
// the same name win); lookups run on any thread.
#pragma once

#include <initializer_list>
#include <string_view>

#include <libxml/tree.h>

class JXCClass;

struct JXCElementClasses {
  using ClassFunction = const JXCClass& (*)();
  // Chooses the class of an element by its attributes; null when the
  // element cannot be read.
  using Chooser = const JXCClass* (*)(const xmlNode* element);

  // Classes found by class name (`JXCClass::named`, "JXC%@Object").
  static void add(std::initializer_list<ClassFunction> classes);
  // The class choice for one element name ("Directory", "Setting", ...);
  // names without a choice go by class name.
  static void addElement(std::string_view elementName, Chooser choose);
  // The class of an element whose name names no element class.
  static void setFallback(ClassFunction fallback);

  // A chooser that always gives the class of F.
  template <ClassFunction F>
  static const JXCClass* always(const xmlNode*) {
    return &F();
  }

  static const JXCClass* named(std::string_view className);
  static Chooser chooserForElement(std::string_view elementName);
  static const JXCClass* fallback();
};
