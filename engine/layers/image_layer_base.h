#pragma once
// The base of every layer that shows a picture (image, text and composite layers, the message
// text area, movie and button layers). A subclass provides the source picture; the base owns
// the attribute values 0-71 with their pending batch, the filter sequence that turns the source
// into the drawn picture, the three transforms of which one places it on screen, the source
// clip, blending, opacity, hit testing, and the saving of all attribute values.
//
// Attribute block (saveValues / loadValues, count values in index order): a value whose
// descriptor names a resource kind is the resource's name (u32 byte count and bytes, empty for
// -1 or an index the table does not have), every other value an 8-byte IEEE double. Names are
// looked up again when loading, so a save survives a scenario whose resources were renumbered;
// a name the scenario no longer has raises IOFormatException.
//
// Changes take effect in one batch: setValue records, applyValues commits in a fixed order
// (common attributes, blend mode, opacity, clip and drawing switches, hit threshold, hit image,
// the filtered picture, the transform choice, the transform values, the camera, the matrix).
#include <cstdint>
#include <memory>

#include "engine/layers/image_transform.h"
#include "engine/layers/layer_attributes.h"
#include "engine/layers/managed_layer.h"
#include "framework/screen/animation.h"
#include "framework/screen/image_draw_component.h"

namespace vell::image {
class Image;
}
namespace kiv::imagefilter {
class FilterSequence;
}

namespace kiv {

class SecReader;

class ImageLayerBase : public vell::imagecompo::ImageDrawComponent,
                       public vell::animation::AnimationTargetElement,
                       public ManagedLayer {
 public:
  // TFORM values.
  static constexpr std::int32_t kTransformNone = -1, kTransformAffine = 0, kTransformFree = 1, kTransform3D = 2;

  // Both may be null (no resources: no image loads; no cameras: 3D without a camera).
  ImageLayerBase(const SecReader* secReader, Camera3DManager* cameras);
  ~ImageLayerBase() override;

  // ---- ManagedLayer
  vell::imagecompo::Component* getComponent() override { return this; }
  vell::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
  // 0-23 the common table, 24-71 the image-layer table, above 71 the filter parameter's.
  const LayerAttributeInfo* getAttributeInfo(int index) override;

  // ---- AnimationTargetElement (subclasses answer IMAGE, index 0, themselves)
  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;
  void applyValues() override;

  // ---- Saving
  void saveValues(vell::io::OutputStream& out, int count);
  void loadValues(vell::io::InputStream& in, int count);

  // ---- The picture
  // For a source that changed outside applyValues: refilters, recomputes the transform and
  // commits.
  void updateImage();
  // The source picture's rectangle in layer coordinates, scaled by its display factors; empty
  // without a picture.
  vell::Rect getImageRect() const;
  const std::shared_ptr<vell::image::Image>& getSourceImage() const { return sourceImage_; }

  // ---- Filters
  // A filter of that type name into the sequence (a name no filter has changes nothing); false
  // then. Any of the three numbers may be FilterSequence::kDefault.
  bool setFilter(std::int32_t id, std::int32_t orderKey, const char* typeName, std::int32_t firstParameterIndex);
  std::int32_t nextFilterId() const;
  imagefilter::FilterSequence& filters() { return *filters_; }
  // Replaces the sequence (a loaded one); the next applyValues refilters.
  void setFilters(std::shared_ptr<imagefilter::FilterSequence> filters);

  // ---- Transforms
  // The current transform's matrix without the camera; the identity for TFORM -1.
  vell::gl::Matrix44 getLocalTransform();
  // The screen length of a one-pixel step of the picture at its centre.
  float getPixelScale() const;
  void selectTransform(std::int32_t value);
  // The component transform from the current transform (identity without one), committed.
  void updateTransform();
  std::int32_t getTransformKind() const { return tform_; }
  ImageTransformAffine& affine() { return affine_; }
  ImageTransformFree& freeTransform() { return free_; }
  ImageTransform3D& transform3D() { return transform3D_; }

  const SecReader* secReader() const { return secReader_; }

 protected:
  // A subclass's new source picture, drawn (filtered) at the next applyValues.
  void setSourceImage(std::shared_ptr<vell::image::Image> image);
  // The filter sequence brings the region about to be drawn up to date.
  void prepareSourceRegion(const vell::Rect& region) override;

 private:
  // The transform value behind an attribute index and whether that transform is current.
  float* transformField(int index, bool& current);
  std::int32_t* transformIntField(int index);
  vell::gl::Matrix44 currentMatrix();

  const SecReader* secReader_;
  LayerAttributeSet pending_;
  std::int32_t tform_ = kTransformAffine;
  ImageTransformAffine affine_;
  ImageTransformFree free_;
  ImageTransform3D transform3D_;
  ImageTransformBase* current_ = nullptr;
  std::shared_ptr<vell::image::Image> sourceImage_;
  bool imageChanged_ = false;
  std::shared_ptr<imagefilter::FilterSequence> filters_;
  std::int32_t hitImageResource_ = -1;
};

}  // namespace kiv
