// What a screen with slider rows answers for each bound key path: the
// range as integers and the text that describes a value.
#pragma once

#include <string>

class JXSliderDelegate {
 public:
  virtual ~JXSliderDelegate() = default;
  virtual int sliderMinimumValueForKeyPath(const std::string& keyPath) = 0;
  virtual int sliderMaximumValueForKeyPath(const std::string& keyPath) = 0;
  virtual std::string sliderTextForKeyPath(const std::string& keyPath, int value) = 0;
};
