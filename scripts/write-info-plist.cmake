# Writes the application's information property list, which the About screen
# reads (core/UIApplication.h): the version, the source revision (git's
# commit, "-dirty" when the checkout has changes) and the build's date in
# UTC (SOURCE_DATE_EPOCH, when set, for a reproducible build). The file is
# rewritten only when one of them changed, so an unchanged build stays one.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT=.../Info.plist -DVERSION=1.0.0 [-DREVISION=...] -P write-info-plist.cmake
if(NOT REVISION)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12
      OUTPUT_VARIABLE REVISION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_status)
    if(NOT git_status EQUAL 0)
      set(REVISION "")
    endif()
  endif()
endif()
if(NOT REVISION)
  # Built from sources without their history: say so rather than show nothing.
  set(REVISION "unknown")
endif()
string(TIMESTAMP BUILD_DATE "%Y-%m-%d" UTC)

set(plist "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
\t<key>CFBundleName</key>
\t<string>zelk-mobile</string>
\t<key>CFBundleVersion</key>
\t<string>${VERSION}</string>
\t<key>ZelkBuildGitRev</key>
\t<string>${REVISION}</string>
\t<key>ZelkBuildDate</key>
\t<string>${BUILD_DATE}</string>
</dict>
</plist>
")
set(previous "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT previous STREQUAL plist)
  file(WRITE ${OUTPUT} "${plist}")
endif()
