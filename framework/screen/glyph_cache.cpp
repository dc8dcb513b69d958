#include "framework/screen/glyph_cache.h"

#include <algorithm>

namespace vell::image {

namespace {

constexpr std::uint32_t kFnvBasis = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;
constexpr std::uint32_t kMix = 0xDEADBEEFu;

// A plain flag of static storage: still readable by fonts destroyed after the cache.
constinit bool cacheDestroyed = false;

struct CacheHolder {
  GlyphCache* cache = nullptr;
  ~CacheHolder() {
    cacheDestroyed = true;
    delete cache;
    cache = nullptr;
  }
};

CacheHolder& holder() {
  static CacheHolder h;
  return h;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::uint32_t GlyphCache::hashOf(const FontDesc& desc, const GlyphGrowth& growth, std::int32_t character) {
  std::uint32_t h = kFnvBasis;
  for (char16_t u : desc.face) {
    h = (h ^ static_cast<std::uint32_t>(u & 0xFF)) * kFnvPrime;
    h = (h ^ static_cast<std::uint32_t>(u >> 8)) * kFnvPrime;
  }
  h *= kFnvPrime;
  for (std::int32_t v : {desc.width, desc.size, desc.weight, desc.flags, growth.x, growth.y, growth.scale})
    h = ((h ^ static_cast<std::uint32_t>(v)) ^ kMix) * kFnvPrime;
  return h ^ static_cast<std::uint32_t>(character) ^ kMix;
}

GlyphCache::Key::Key(const FontDesc& d, const GlyphGrowth& g, std::int32_t c)
    : desc(d), growth(g), character(c), hash(hashOf(d, g, c)) {}

GlyphCache& GlyphCache::instance() {
  auto& h = holder();
  if (!h.cache) h.cache = new GlyphCache;
  return *h.cache;
}

bool GlyphCache::isAlive() { return !cacheDestroyed; }

GlyphCache::~GlyphCache() { clear(); }

void GlyphCache::unlink(Entry* e) {
  (e->prev ? e->prev->next : head_) = e->next;
  (e->next ? e->next->prev : tail_) = e->prev;
  e->prev = e->next = nullptr;
}

void GlyphCache::pushFront(Entry* e) {
  e->prev = nullptr;
  e->next = head_;
  if (head_) head_->prev = e;
  head_ = e;
  if (!tail_) tail_ = e;
}

GlyphCache::Entry* GlyphCache::find(const Key& key) {
  const auto it = map_.find(key);
  if (it == map_.end()) return nullptr;
  Entry* e = &it->second;
  if (e != head_) {
    unlink(e);
    pushFront(e);
  }
  return e;
}

GlyphCache::Entry* GlyphCache::insert(const Key& key, const Entry& values) {
  auto [it, added] = map_.try_emplace(key, values);
  Entry* e = &it->second;
  if (!added) return find(key);
  e->key = &it->first;
  e->prev = e->next = nullptr;
  pushFront(e);
  totalPixels_ += static_cast<std::int64_t>(e->box.width) * e->box.height;
  trim();
  return e;
}

void GlyphCache::erase(Entry* e) {
  unlink(e);
  totalPixels_ -= static_cast<std::int64_t>(e->box.width) * e->box.height;
  map_.erase(*e->key);
}

void GlyphCache::trim() {
  Entry* e = tail_;
  while (e && e != head_ && (map_.size() > kMaxEntries || totalPixels_ > kMaxPixels)) {
    Entry* newer = e->prev;
    // A mask that a drawn character still holds costs nothing more to keep, and dropping it
    // would make the next request of that glyph render and blur it again: large grown masks
    // (each beyond the budget alone) would otherwise be made anew for every character.
    if (e->useCount <= 0 && !(e->mask && e->mask.use_count() > 1)) erase(e);
    e = newer;
  }
}

void GlyphCache::clear() {
  map_.clear();
  head_ = tail_ = nullptr;
  totalPixels_ = 0;
}

// ---------------------------------------------------------------------------------------------

RasterFont::RasterFont() : renderer_(std::make_unique<GdiGlyphRenderer>()) {}

RasterFont::~RasterFont() { releaseCurrent(); }

void RasterFont::releaseCurrent() {
  if (current_ && GlyphCache::isAlive()) --current_->useCount;
  current_ = nullptr;
}

void RasterFont::makeCurrent(GlyphCache::Entry* e, std::int32_t character) {
  ++e->useCount;  // before the release, in case it is the same entry
  releaseCurrent();
  current_ = e;
  currentChar_ = character;
  state_ = kGlyphSelected;
}

bool RasterFont::setFont(const FontDesc& desc, const GlyphGrowth& growth) {
  if (!renderer_->setFont(desc)) {
    releaseCurrent();
    currentChar_ = -1;
    state_ = kNoFont;
    return false;
  }
  desc_ = desc;
  growth_ = {std::max(growth.x, 0), std::max(growth.y, 0), growth.scale > 0 ? growth.scale : 1};
  releaseCurrent();
  currentChar_ = -1;
  state_ = kFontSet;
  return true;
}

void RasterFont::setOutline(std::int32_t x, std::int32_t y, std::int32_t scale) {
  if (state_ == kNoFont) return;
  if (x == growth_.x && y == growth_.y && scale == growth_.scale) return;
  growth_ = {std::max(x, 0), std::max(y, 0), scale > 0 ? scale : 1};
  releaseCurrent();
  currentChar_ = -1;
  state_ = kFontSet;
}

bool RasterFont::selectGlyph(std::int32_t character) {
  if (state_ == kGlyphSelected && character == currentChar_ && current_) return true;
  if (state_ == kNoFont || !GlyphCache::isAlive()) return false;  // none once torn down at exit
  GlyphCache& cache = GlyphCache::instance();
  const GlyphCache::Key key(desc_, growth_, character);
  if (GlyphCache::Entry* e = cache.find(key)) {
    makeCurrent(e, character);
    return true;
  }
  if (!renderer_->renderGlyph(character)) {
    releaseCurrent();
    currentChar_ = -1;
    state_ = kFontSet;
    return false;
  }
  GlyphCache::Entry values;
  values.vertical = desc_.isVertical();
  values.advanceX = renderer_->cellIncX();
  values.advanceY = renderer_->cellIncY();
  values.box.width = renderer_->blackBoxWidth() + 2 * growth_.x;
  values.box.height = renderer_->blackBoxHeight() + 2 * growth_.y;
  values.box.left = renderer_->glyphOriginX() - growth_.x;
  values.box.top = renderer_->glyphNegOriginY() - growth_.y;
  // The current glyph is held while inserting, so trimming cannot take it.
  makeCurrent(cache.insert(key, values), character);
  return true;
}

std::int32_t RasterFont::getGlyphLead() const {
  if (!current_) return 0;
  return current_->vertical ? current_->box.top : current_->box.left;
}

std::int32_t RasterFont::getGlyphExtent() const {
  if (!current_) return 0;
  return current_->vertical ? current_->box.height : current_->box.width;
}

std::int32_t RasterFont::getGlyphTrail() const {
  if (!current_) return 0;
  const GlyphBox& b = current_->box;
  return current_->vertical ? current_->advanceY - b.top - b.height : current_->advanceX - b.left - b.width;
}

GlyphBox RasterFont::getGlyphBox() const { return current_ ? current_->box : GlyphBox{}; }

std::int32_t RasterFont::getAdvanceX(std::int32_t character) { return selectGlyph(character) ? current_->advanceX : 0; }

std::int32_t RasterFont::getAdvanceY(std::int32_t character) { return selectGlyph(character) ? current_->advanceY : 0; }

std::shared_ptr<ImageBS> RasterFont::getGlyphMask() {
  if (!current_) return nullptr;
  if (current_->maskMade) return current_->mask;
  current_->maskMade = true;
  // The renderer keeps only its last glyph: render this one again (free when it is the last).
  if (!renderer_->renderGlyph(currentChar_) || !renderer_->bitmap()) return current_->mask = nullptr;
  const ImageBS& src = *renderer_->bitmap();
  std::shared_ptr<ImageBS> mask;
  if (growth_.x > 0 || growth_.y > 0) {
    // The box sums of the glyph over the growth radii, over the scale: scale 1 saturates every
    // pixel within the radii of the ink (an outline), larger scales soften it (a soft shadow).
    // The mask is larger by the radii on every side, so its first pixel samples the glyph at
    // (-x, -y), and the sums there take the glyph's zero surroundings.
    mask = ImageBS::create(src.width() + 2 * growth_.x, src.height() + 2 * growth_.y);
    mask->setOrigin(src.originX() + growth_.x, src.originY() + growth_.y);
    mask->boxBlur(&src, -mask->originX(), -mask->originY(), mask->width(), mask->height(), -src.originX(),
                  -src.originY(), src.width(), src.height(), -src.originX() - growth_.x,
                  -src.originY() - growth_.y, growth_.x, growth_.y, growth_.scale);
  } else {
    mask = std::static_pointer_cast<ImageBS>(src.clone());  // an owned copy, origin kept
  }
  return current_->mask = std::move(mask);
}

}  // namespace vell::image
