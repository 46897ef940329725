// The cell of one job of a server's transcode queue: thumbnail, title, what
// the server does and for whom, the time left, a speed badge and the ring.
// A reused cell clears its picture at once and drops a late thumbnail of
// the job it showed before (the path is compared on the main thread).
// Main thread only, except imageLoaded (any thread).
#pragma once

#include <string>

#include "sync/JXCTranscodeJob.h"
#include "ui/objectviews/JXImageLoader.h"
#include "ui/sync/JXAnnularTableViewCell.h"

class JXTranscodeJobStatusTableViewCell : public JXAnnularTableViewCell, public JXImageLoaderDelegate {
 public:
  static Style defaultStyle() { return Style::subtitle; }
  static Ref<JXTranscodeJobStatusTableViewCell> reusableCellForTableView(platform::ui::TableView& table,
                                                                         const Ref<JXCTranscodeJob>& job);
  void initWithStyle(Style style, std::string reuseIdentifier) override;

  const Ref<JXCTranscodeJob>& job() const { return job_; }
  void setJob(Ref<JXCTranscodeJob> job);
  const std::string& thumb() const { return thumb_; }
  void setThumb(const std::string& path);
  platform::ui::Label& speedLabel() const { return *speedLabel_; }

  void layoutSubviews() override;
  void imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) override;

  // The context of a thumbnail load: the path it was started for.
  struct ThumbRequest : platform::Object {
    explicit ThumbRequest(std::string p) : path(std::move(p)) {}
    std::string path;
  };

  // The status and time texts of a job, as the detail line shows them.
  static std::string statusText(const JXCTranscodeJob& job, bool forThisDevice);
  static std::string timeText(std::int32_t remainingSeconds);

 private:
  void fixLabelFrame(platform::ui::Label& label);
  Ref<JXCTranscodeJob> job_;
  std::string thumb_;
  Ref<platform::ui::Label> speedLabel_;
};
