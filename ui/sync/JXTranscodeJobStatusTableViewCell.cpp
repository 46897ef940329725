/*
 * Shows one transcode job as a table row with its title, status, remaining time, speed, progress
 * ring and thumbnail. Setting a job fills in the labels and the ring at once, while the thumbnail
 * is requested from the job's server and arrives later through the image loader's callback. The
 * path in thumb_ ties the two together: it is stored before the request starts and compared again
 * on the main queue before the image is shown. Layout then adjusts the frames set by the base
 * cell.
 */
#include "ui/sync/JXTranscodeJobStatusTableViewCell.h"

#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "servers/JXCServer.h"
#include "sync/JXCSyncManager.h"

using namespace platform::ui;
using platform::localizedString;

Ref<JXTranscodeJobStatusTableViewCell> JXTranscodeJobStatusTableViewCell::reusableCellForTableView(
    TableView& table, const Ref<JXCTranscodeJob>& job) {
  auto cell = JXStyledTableViewCell::reusableCellForTableView<JXTranscodeJobStatusTableViewCell>(table);
  cell->setJob(job);
  return cell;
}

void JXTranscodeJobStatusTableViewCell::initWithStyle(Style style, std::string reuseIdentifier) {
  JXAnnularTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  if (auto* detail = detailTextLabel()) {
    // Two lines, because setJob puts the remaining time under the status with a line break.
    detail->setNumberOfLines(2);
    detail->setFont(Font::systemFont(12));
  }
  setSelectionStyle(TableViewCellSelectionStyle::none);
  auto ring = progressView();
  auto holder = View::make<View>(Rect::make(0, 0, 24, 48));
  holder->setBackgroundColor(Color::clear());
  // Replacing the accessory takes the ring out of the cell; it goes into the holder after.
  setAccessoryView(holder);
  ring->setCenter({12, ring->center().y});
  holder->addSubview(ring);
  // Centred at (12, 42), the 32 by 16 label covers x -4 to 28 and y 34 to 50, across the foot of
  // the 24 by 48 holder. It is added after the ring so that it is drawn on top.
  speedLabel_ = View::make<Label>(Rect::make(0, 0, 32, 16));
  speedLabel_->setBackgroundColor(Color::rgb(0, 0, 0, 0.25f));
  speedLabel_->layer().setCornerRadius(4);
  speedLabel_->setTextColor(Color::whiteColor());
  speedLabel_->setTextAlignment(TextAlignment::center);
  speedLabel_->setFont(Font::boldSystemFont(9));
  speedLabel_->setCenter({12, 42});
  holder->addSubview(speedLabel_);
  imageView().layer().setCornerRadius(4);
  // The corner radius alone wouldn't clip the image to the rounded corners.
  imageView().layer().setMasksToBounds(true);
}

// The lookup keys are put together from a verb and an ending, such as "Converting for %@". Three
// verbs in three forms make nine keys, so a new verb needs all three of its forms in the string
// tables.
std::string JXTranscodeJobStatusTableViewCell::statusText(const JXCTranscodeJob& job, bool forThisDevice) {
  const char* verb = job.type() == JXCJobType::transcode  ? "Converting"
                     : job.type() == JXCJobType::download ? "Downloading"
                                                          : "Processing";
  if (forThisDevice) return localizedString(verb);
  auto device = job.deviceName();
  if (device && !device->empty())
    return platform::format(localizedString(std::string(verb) + " for %@"), *device);
  return localizedString(std::string(verb) + " for another device");
}

// Whole minutes, rounded down: 59 s is less than 1 minute, 119 s is about 1 and 150 s about 2.
std::string JXTranscodeJobStatusTableViewCell::timeText(std::int32_t remainingSeconds) {
  std::int32_t minutes = remainingSeconds / 60;
  if (minutes == 0) return localizedString("Less than 1 minute remaining");
  if (minutes == 1) return localizedString("About 1 minute remaining");
  return platform::format(localizedString("About %d minutes remaining"), minutes);
}

void JXTranscodeJobStatusTableViewCell::setJob(Ref<JXCTranscodeJob> job) {
  job_ = std::move(job);
  if (!job_) return;
  // A job counts as this device's own when the sync manager knows its sync item; otherwise the
  // status names the other device.
  bool mine = JXCSyncManager::sharedManager()->syncItemWithId(job_->syncItemId()) != nullptr;
  std::string status = statusText(*job_, mine);
  textLabel().setText(job_->title().value_or(""));
  if (auto* detail = detailTextLabel())
    detail->setText(job_->remaining() < 1 ? status
                                          : platform::format("%@\n%@", status, timeText(job_->remaining())));
  // Set on every use: a reused cell must not keep the last job's look.
  speedLabel_->setText(platform::format("%.1f X", job_->speed()));
  // A negative speed hides the label and a negative progress hides the ring. Zero is still shown,
  // as "0.0 X".
  speedLabel_->setHidden(job_->speed() < 0);
  progressView()->setHidden(job_->progress() < 0);
  setProgress(job_->progress() / 100);
  setThumb(job_->thumb().value_or(""));
}

void JXTranscodeJobStatusTableViewCell::setThumb(const std::string& path) {
  // The table reloads often during a run. Keeping the image for an unchanged path avoids a new
  // request and a flicker each time.
  if (path == thumb_) return;
  thumb_ = path;
  imageView().setImage(nullptr);
  setNeedsLayout();
  if (path.empty() || !job_) return;
  auto server = job_->server();
  if (!server) return;
  auto self = std::static_pointer_cast<JXTranscodeJobStatusTableViewCell>(selfView());
  // Points at the delegate base but shares ownership with the cell, so no second owner is created
  // for the same object.
  std::shared_ptr<JXImageLoaderDelegate> delegate(self, static_cast<JXImageLoaderDelegate*>(this));
  JXImageLoader::loadImageTranscodedFromURL(server->URLForPath(path), server, delegate, 128, 128,
                                            makeRef<ThumbRequest>(path));
}

// The context brings back the path that was asked for. A null image or a foreign context leaves
// the row without a thumbnail; thumb_ and the views are touched only in the block on the main
// queue.
void JXTranscodeJobStatusTableViewCell::imageLoaded(const Ref<Image>& image, const Ref<platform::Object>& context) {
  auto request = std::dynamic_pointer_cast<ThumbRequest>(context);
  if (!request || !image) return;
  WeakRef<JXTranscodeJobStatusTableViewCell> weak =
      std::static_pointer_cast<JXTranscodeJobStatusTableViewCell>(selfView());
  platform::DispatchQueue::main().async([weak, request, image] {
    auto cell = weak.lock();
    // The cell may show another job by now.
    if (!cell || request->path != cell->thumb_) return;
    cell->imageView().setImage(image);
    cell->setNeedsLayout();
  });
}

// Moves the left edge 4 points out and keeps the right edge: x 60 with width 200 becomes x 56 with
// width 204, both ending at 260.
void JXTranscodeJobStatusTableViewCell::fixLabelFrame(Label& label) {
  Rect f = label.frame();
  label.setFrame(Rect::make(f.minX() - 4, f.minY(), f.width() + 4, f.height()));
}

void JXTranscodeJobStatusTableViewCell::layoutSubviews() {
  // Has to run first, as the changes below are relative to the frames it sets. The image shrinks
  // by 4 points on each side, and the labels move over to take up the gap on its right.
  JXAnnularTableViewCell::layoutSubviews();
  imageView().setFrame(imageView().frame().insetBy(4, 4));
  if (imageView().image()) {
    fixLabelFrame(textLabel());
    if (auto* detail = detailTextLabel()) fixLabelFrame(*detail);
  }
}
