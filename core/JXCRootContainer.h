// The root document of a media server (the list at "/"): the server's
// identity and capabilities as attributes of the list element. Server
// records read it; the device's own server writes one to describe itself.
#pragma once

#include "core/JXCContainer.h"

#define JXCRootContainerModel_ATTRIBUTES(A, V)                                              \
  A(MFString, version, setServerVersion, "version")                                         \
  A(bool, allowMediaDeletion, setAllowsMediaDeletion, "allowMediaDeletion")                 \
  A(MFString, transcoderVideoQualities, setTranscoderVideoQualities, "transcoderVideoQualities") \
  A(bool, transcoderAudio, setSupportsAudioTranscoding, "transcoderAudio")                  \
  A(bool, multiuser, setMultiuser, "multiuser")                                             \
  A(MFString, machineIdentifier, setMachineIdentifier, "machineIdentifier")                 \
  A(MFString, myZelkMappingState, setMyZelkMappingState, "myZelkMappingState")              \
  A(MFString, myZelkUsername, setMyZelkUsername, "myZelkUsername")                          \
  A(MFString, documentFriendlyName, setFriendlyName, "friendlyName")                        \
  A(MFString, serverClass, setServerClass, "serverClass")

class JXCRootContainerModel : public JXCContainer {
  JXC_MODEL_CLASS(JXCRootContainerModel, JXCContainer, JXCRootContainerModel_ATTRIBUTES)
  using JXCContainer::JXCContainer;
  // The document's own "friendlyName" names the root list.
  MFString friendlyName() const override { return documentFriendlyName(); }
};

class JXCRootContainer : public JXCRootContainerModel {
  JXC_CLASS(JXCRootContainer, JXCRootContainerModel)
 public:
  // Loaded like any list: JXCRootContainer(server, "/").
  using JXCRootContainerModel::JXCRootContainerModel;
  // The server transcodes video: it lists its video qualities (even none).
  bool supportsVideoTranscoding() const { return transcoderVideoQualities().has_value(); }
};
