/*
 * Splits a window into an interface that callers hold and a replaceable implementation behind it.
 * A call on Window goes straight through to the same-named operation of the implementation it
 * owns, and the answer comes back unchanged, so no window state is cached here. Beside that runs a
 * second, independent path: objects of any copyable type are stored by name and later looked up by
 * type. The two meet only in lifetime, because stored features may still use the native window
 * while they are being destroyed.
 */
#pragma once
// The framework's window: a platform-neutral object that forwards every operation to its
// platform implementation (a WindowWin32) and keeps named properties, in which the input
// features of the window are stored. Main thread only.
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vell::core {

// Both sizes start at zero, so a default-constructed value is an empty size rather than garbage.
struct WindowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  constexpr bool operator==(const WindowSize&) const = default;
};

// Signed, since desktop coordinates go negative on a monitor left of or above the primary one.
struct WindowPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  constexpr bool operator==(const WindowPoint&) const = default;
};

// Declared ahead because setParent below names Window, while Window's inline forwarders in turn
// need the complete implementation class.
class Window;

// The operations of a window, implemented by the platform's window class.
class WindowPlatformImpl {
 public:
  // Must be virtual: Window deletes its implementation through a pointer to this base.
  virtual ~WindowPlatformImpl() = default;
  virtual void setTitle(const std::u16string& title) = 0;
  virtual void setStyleOverlapped() = 0;
  virtual void setStyleFixed() = 0;
  virtual void setResizable(bool resizable) = 0;
  virtual void setStylePopup() = 0;
  virtual void setMinimizeBox(bool on) = 0;
  virtual void setMaximizeBox(bool on) = 0;
  virtual void setDefaultPosition() = 0;
  virtual void setCenterPosition() = 0;
  virtual void setPosition(std::int32_t x, std::int32_t y) = 0;
  virtual void setDefaultSize() = 0;
  virtual void setClientSize(std::int32_t width, std::int32_t height) = 0;
  virtual void setWindowSize(std::int32_t width, std::int32_t height) = 0;
  // Takes the neutral Window, not an implementation, so the platform side has to find its own
  // object behind the pointer.
  virtual void setParent(Window* parent) = 0;
  virtual void setWhiteBackground() = 0;
  virtual void setIcon(const std::u16string& resourceName) = 0;
  virtual bool hasBaseClientSize() = 0;
  virtual void setBaseClientSize(std::int32_t width, std::int32_t height) = 0;
  virtual WindowSize getBaseClientSize() = 0;
  virtual WindowSize getClientSize() = 0;
  virtual WindowSize getCurrentClientSize() = 0;
  virtual void resetClientSize() = 0;
  virtual WindowPoint getPosition() = 0;
  virtual WindowPoint getCurrentPosition() = 0;
  virtual bool isResizable() = 0;
  virtual bool isMaximized() = 0;
  virtual bool isMinimized() = 0;
  virtual bool setFullscreen(bool wanted) = 0;
  virtual bool isFullscreen() = 0;
  virtual bool getFullscreen() = 0;
  virtual void setClassName(const std::u16string& name) = 0;
  virtual bool create() = 0;
  virtual void setShowMaximized() = 0;
  virtual void show() = 0;
  virtual void showDefault() = 0;
  virtual void showMaximized() = 0;
  virtual void showNormal() = 0;
  virtual void destroy() = 0;
  virtual void activate() = 0;
  virtual bool hasFocus() = 0;
};

class Window {
 public:
  // A window on the platform's Win32 window layer.
  Window();
  // A window over another implementation (it then has no raw window and features attach to
  // nothing).
  explicit Window(std::unique_ptr<WindowPlatformImpl> impl);
  // Copying is off because the implementation has one owner. Declaring these also suppresses
  // moving, so a window's address stays fixed for objects that keep a pointer to it.
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  // Clears the properties first, so the features let go of the native window while it exists.
  virtual ~Window();

  // This and the forwarders below use impl_ without a null check, so a window must always have an
  // implementation.
  virtual void setTitle(const std::u16string& title) { impl_->setTitle(title); }
  virtual void setStyleOverlapped() { impl_->setStyleOverlapped(); }
  virtual void setStyleFixed() { impl_->setStyleFixed(); }
  virtual void setResizable(bool resizable) { impl_->setResizable(resizable); }
  virtual void setStylePopup() { impl_->setStylePopup(); }
  virtual void setMinimizeBox(bool on) { impl_->setMinimizeBox(on); }
  virtual void setMaximizeBox(bool on) { impl_->setMaximizeBox(on); }
  virtual void setDefaultPosition() { impl_->setDefaultPosition(); }
  virtual void setCenterPosition() { impl_->setCenterPosition(); }
  virtual void setPosition(std::int32_t x, std::int32_t y) { impl_->setPosition(x, y); }
  virtual void setDefaultSize() { impl_->setDefaultSize(); }
  virtual void setClientSize(std::int32_t width, std::int32_t height) { impl_->setClientSize(width, height); }
  virtual void setWindowSize(std::int32_t width, std::int32_t height) { impl_->setWindowSize(width, height); }
  virtual void setParent(Window* parent) { impl_->setParent(parent); }
  virtual void setWhiteBackground() { impl_->setWhiteBackground(); }
  virtual void setIcon(const std::u16string& resourceName) { impl_->setIcon(resourceName); }
  virtual bool hasBaseClientSize() { return impl_->hasBaseClientSize(); }
  virtual void setBaseClientSize(std::int32_t width, std::int32_t height) { impl_->setBaseClientSize(width, height); }
  virtual WindowSize getBaseClientSize() { return impl_->getBaseClientSize(); }
  virtual WindowSize getClientSize() { return impl_->getClientSize(); }
  virtual WindowSize getCurrentClientSize() { return impl_->getCurrentClientSize(); }
  virtual void resetClientSize() { impl_->resetClientSize(); }
  virtual WindowPoint getPosition() { return impl_->getPosition(); }
  virtual WindowPoint getCurrentPosition() { return impl_->getCurrentPosition(); }
  virtual bool isResizable() { return impl_->isResizable(); }
  virtual bool isMaximized() { return impl_->isMaximized(); }
  virtual bool isMinimized() { return impl_->isMinimized(); }
  virtual bool setFullscreen(bool wanted) { return impl_->setFullscreen(wanted); }
  virtual bool isFullscreen() { return impl_->isFullscreen(); }
  virtual bool getFullscreen() { return impl_->getFullscreen(); }
  virtual void setClassName(const std::u16string& name) { impl_->setClassName(name); }
  virtual bool create() { return impl_->create(); }
  virtual void setShowMaximized() { impl_->setShowMaximized(); }
  virtual void show() { impl_->show(); }
  virtual void showDefault() { impl_->showDefault(); }
  virtual void showMaximized() { impl_->showMaximized(); }
  virtual void showNormal() { impl_->showNormal(); }
  virtual void destroy() { impl_->destroy(); }
  virtual void activate() { impl_->activate(); }
  virtual bool hasFocus() { return impl_->hasFocus(); }

  // Stores a value under a name, replacing an older one.
  void setProperty(const std::string& name, std::any value) { properties_[name] = std::move(value); }
  // The first property, in name order, whose value holds exactly the type T; null when none.
  template <class T>
  T* findProperty() {
    // The map iterates in sorted name order, not insertion order: with matching values under "b"
    // and then "a", the one under "a" is returned.
    for (auto& [name, value] : properties_) {
      // The pointer form of any_cast gives null on a mismatch instead of throwing. The match is
      // exact: a stored shared_ptr<Derived> is not found by asking for shared_ptr<Base>.
      if (T* p = std::any_cast<T>(&value)) return p;
    }
    return nullptr;
  }

  // Only lent: the window keeps ownership, so the pointer must not be deleted or used after the
  // window is gone.
  WindowPlatformImpl* getImpl() const { return impl_.get(); }

 private:
  // Declared before the properties, so by member order too it is destroyed after them.
  std::unique_ptr<WindowPlatformImpl> impl_;
  // Map nodes do not move, so a pointer from findProperty survives the adding of other names, but
  // not the replacing of its own. std::any needs copyable values, so a non-copyable feature such
  // as WindowJoyToKey must be held through a shared_ptr. When a name is set again, the new value
  // already exists before the older one is destroyed, so two features can briefly overlap.
  std::map<std::string, std::any> properties_;
};

}  // namespace vell::core
