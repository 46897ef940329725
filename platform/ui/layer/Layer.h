// Layers: the drawn tree under the views. A layer has geometry (bounds,
// position, anchor point, an affine transform), a look (background, corner
// radius, border, opacity, contents image, mask, shadow) and sublayers in drawing
// order. A view's layer names the view as its delegate, which draws its
// content (drawRect) and its default look.
//
// Contract:
// - Main thread only (checked).
// - frame is derived: position - anchor x size for an untransformed layer,
//   the bounding box of the transformed bounds otherwise.
// - Content drawn by the delegate is made only by display(), and only
//   after setNeedsDisplay() (a new layer with a drawing delegate starts
//   marked); the update cycle displays marked layers at the end of a turn.
// - The shadow (shadowOpacity above 0) is drawn under the layer: the
//   shadow path filled when one is set, else the silhouette of what the
//   layer draws inside its bounds (its alpha), in the shadow colour at the
//   shadow opacity, blurred by the shadow radius (a Gaussian of half that
//   deviation) and moved by the offset. A layer that masks to its bounds
//   clips its shadow away. shouldRasterize and rasterizationScale are kept
//   as set; pictures are drawn the same either way.
// - Adding an animation record with the key of a running one ends that one
//   (not finished); see Animation.h.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/ui/core/Color.h"
#include "platform/ui/core/Geometry.h"
#include "platform/ui/gfx/Path.h"
#include "platform/ui/layer/Animation.h"

namespace platform::ui {

class GraphicsContext;
class Image;
class Layer;

class LayerDelegate {
 public:
  virtual ~LayerDelegate();
  // Whether drawContent() draws anything (a view that overrides drawRect).
  virtual bool drawsLayerContent() const { return false; }
  // Draws into a context of the layer's bounds size, origin at its bounds.
  virtual void drawLayerContent(Layer& /*layer*/, GraphicsContext& /*context*/) {}
  // The stock look of a control or bar, drawn by the renderer over the
  // layer's background (labels' text, switches, sliders, bars).
  virtual void drawDefaultLook(const Layer& /*layer*/, GraphicsContext& /*context*/) const {}
};

enum class ContentsGravity {
  resize,
  resizeAspect,
  resizeAspectFill,
  center,
  top,
  bottom,
  left,
  right,
  topLeft,
  topRight,
  bottomLeft,
  bottomRight,
};

class Layer : public Object {
 public:
  static Ref<Layer> make();
  Layer();
  ~Layer() override;

  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& r);
  Point position() const { return position_; }
  void setPosition(Point p);
  Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(Point p);
  const AffineTransform& transform() const { return transform_; }
  void setTransform(const AffineTransform& t);
  Rect frame() const;
  void setFrame(const Rect& r);

  float opacity() const { return opacity_; }
  void setOpacity(float o);
  bool isHidden() const { return hidden_; }
  void setHidden(bool h);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m);
  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> c);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w);
  Color borderColor() const { return borderColor_; }
  void setBorderColor(Color c);
  const Ref<Image>& contents() const { return contents_; }
  void setContents(Ref<Image> image);
  ContentsGravity contentsGravity() const { return contentsGravity_; }
  void setContentsGravity(ContentsGravity g);
  double contentsScale() const { return contentsScale_; }
  void setContentsScale(double s) { contentsScale_ = s > 0 ? s : 1; }
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }

  Color shadowColor() const { return shadowColor_; }
  void setShadowColor(Color c);
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float o);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s);
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double r);
  const std::optional<Path>& shadowPath() const { return shadowPath_; }
  void setShadowPath(std::optional<Path> p);
  bool shouldRasterize() const { return shouldRasterize_; }
  void setShouldRasterize(bool r) { shouldRasterize_ = r; }
  double rasterizationScale() const { return rasterizationScale_; }
  void setRasterizationScale(double s) { rasterizationScale_ = s > 0 ? s : 1; }

  const Ref<Layer>& mask() const { return mask_; }
  void setMask(Ref<Layer> mask);

  Layer* superlayer() const { return superlayer_; }
  const std::vector<Ref<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(const Ref<Layer>& layer);
  // Index past the end appends.
  void insertSublayer(const Ref<Layer>& layer, size_t index);
  void insertSublayerBelow(const Ref<Layer>& layer, const Layer* sibling);
  void insertSublayerAbove(const Ref<Layer>& layer, const Layer* sibling);
  void removeFromSuperlayer();
  // -1 when not a sublayer.
  long indexOfSublayer(const Layer* layer) const;

  LayerDelegate* delegate() const { return delegate_; }
  void setDelegate(LayerDelegate* delegate);  // not owned; the view clears it

  void setNeedsDisplay();
  bool needsDisplay() const { return needsDisplay_; }
  // Makes the delegate's content now when marked.
  void displayIfNeeded();
  void display();
  // What display() made (null when the delegate draws nothing).
  const Ref<Image>& drawnContent() const { return drawnContent_; }
  // Subclasses' own drawing (shapes, gradients), in bounds coordinates.
  virtual void drawOwnContent(GraphicsContext& /*context*/) const {}
  // The type shown by dumps ("Layer", "ShapeLayer", ...).
  virtual std::string typeName() const { return "Layer"; }

  // Superlayer coordinates to ours and back.
  Point convertFromSuperlayer(Point p) const;
  Point convertToSuperlayer(Point p) const;

  void addAnimation(const Ref<Animation>& animation, const std::string& key);
  Ref<Animation> animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();

 protected:
  // Changes to what the renderer shows.
  void changed();

 private:
  Rect bounds_;
  Point position_;
  Point anchorPoint_{0.5, 0.5};
  AffineTransform transform_;
  float opacity_ = 1;
  bool hidden_ = false;
  bool masksToBounds_ = false;
  std::optional<Color> backgroundColor_;
  double cornerRadius_ = 0;
  double borderWidth_ = 0;
  Color borderColor_ = Color::black();
  Ref<Image> contents_;
  ContentsGravity contentsGravity_ = ContentsGravity::resize;
  double contentsScale_ = 1;
  std::string name_;
  Color shadowColor_ = Color::black();
  float shadowOpacity_ = 0;
  Size shadowOffset_{0, -3};
  double shadowRadius_ = 3;
  std::optional<Path> shadowPath_;
  bool shouldRasterize_ = false;
  double rasterizationScale_ = 1;
  Ref<Layer> mask_;
  Layer* superlayer_ = nullptr;
  std::vector<Ref<Layer>> sublayers_;
  LayerDelegate* delegate_ = nullptr;
  bool needsDisplay_ = false;
  Ref<Image> drawnContent_;
  std::map<std::string, Ref<Animation>> animations_;
};

class ShapeLayer : public Layer {
 public:
  static Ref<ShapeLayer> make() { return makeRef<ShapeLayer>(); }
  const Path& path() const { return path_; }
  void setPath(Path p);
  const std::optional<Color>& fillColor() const { return fillColor_; }
  void setFillColor(std::optional<Color> c);
  const std::optional<Color>& strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::optional<Color> c);
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w);
  void drawOwnContent(GraphicsContext& context) const override;
  std::string typeName() const override { return "ShapeLayer"; }

 private:
  Path path_;
  std::optional<Color> fillColor_ = Color::black();
  std::optional<Color> strokeColor_;
  double lineWidth_ = 1;
};

class GradientLayer : public Layer {
 public:
  static Ref<GradientLayer> make() { return makeRef<GradientLayer>(); }
  const std::vector<Color>& colors() const { return colors_; }
  void setColors(std::vector<Color> c);
  // Empty: spread evenly.
  const std::vector<double>& locations() const { return locations_; }
  void setLocations(std::vector<double> l);
  // Unit coordinates of the layer's bounds.
  Point startPoint() const { return startPoint_; }
  void setStartPoint(Point p);
  Point endPoint() const { return endPoint_; }
  void setEndPoint(Point p);
  void drawOwnContent(GraphicsContext& context) const override;
  std::string typeName() const override { return "GradientLayer"; }

 private:
  std::vector<Color> colors_;
  std::vector<double> locations_;
  Point startPoint_{0.5, 0};
  Point endPoint_{0.5, 1};
};

// The end of a main-loop turn: the view layer installs the pass that lays
// out and displays (see View.h); anything that marks work asks for a turn.
namespace updateCycle {
void setPass(std::function<void()> pass);
// Makes sure a main-loop turn comes (and with it the pass).
void requestPass();
}  // namespace updateCycle

}  // namespace platform::ui
