// The integer enumerations that travel in XML attributes, query parameters
// and request fields. Each is its own type so that look-alike numberings
// (a progress state is not a timeline state) never mix silently; the only
// conversions to and from text are the tables of JXCStringAdditions.
//
// The numbers are the wire numbers. Values without a name can still occur
// (read from a number attribute); the writers handle them.
#pragma once

enum class JXCObjectType : long {
  unknown = 0,
  movie = 1,
  show = 2,
  season = 3,
  episode = 4,
  person = 7,
  artist = 8,
  album = 9,
  track = 10,
  photo = 13,
  photoAlbum = 14,
  directory = 15,
  playlist = 16,
  podcast = 17,
  clip = 18,
  image = 19,
  genre = 20,
  installer = 21,
  uninstaller = 22,
  updater = 23,
  resetter = 24,
  restarter = 25,
  history = 26,
};

enum class JXCContainerType : long {
  none = 0,
  secondary = 1,
  genre = 2,
  mixed = 3,
  playlist = 4,
  album = 5,
  track = 6,
  video = 7,
  episode = 8,
  movie = 9,
  season = 10,
  show = 11,
  artist = 12,
  photoAlbum = 13,
  photo = 14,
};

enum class JXCFilterType : long {
  unknown = 0,
  string = 1,
  boolean = 2,
  integer = 3,
};

enum class JXCSyncItemState : long {
  unknown = 0,
  pending = 1,
  processing = 2,
  complete = 3,
  failed = 4,
};

enum class JXCSyncItemFailure : long {
  none = 0,
  unavailablePath = 1,
  invalidPath = 2,
  invalidMetadata = 3,
};

enum class JXCSyncPolicyScope : long {
  all = 0,
  duration = 1,
  count = 2,
};

enum class JXCSyncItemType : long {
  unknown = 0,
  movie = 1,
  episode = 2,
  track = 3,
  photo = 4,
  clip = 5,
};

enum class JXCTranscodeState : long {
  none = 0,
  pending = 1,
  directPlay = 2,
  directPlayComplete = 3,
  transcoding = 4,
  transcoded = 5,
  transcodedComplete = 6,
  downloading = 7,
  downloaded = 8,
  downloadedComplete = 9,
  failed = 10,
};

enum class JXCTranscodeStateContext : long {
  none = 0,
  good = 1,
  sourceFileUnavailable = 2,
  sourceFileMetadataError = 3,
  clientProfileError = 4,
  ioError = 5,
  transcoderError = 6,
  unknownError = 7,
};

enum class JXCJobType : long {
  unknown = 0,
  transcode = 1,
  download = 2,
};

enum class JXCMappingState : long {
  unknown = 0,
  mapped = 1,
  waiting = 2,
  failed = 3,
};

// The state of a progress report; not the numbering of timeline states.
enum class JXCProgressState : long {
  playing = 0,
  paused = 1,
  buffering = 2,
  stopped = 3,  // any number from 3 up (or below 0) is written "stopped"
};

enum class JXCDeviceType : long {
  unknown = 0,
  iPod = 1,
  iPhone = 2,
  iPad = 3,
};
