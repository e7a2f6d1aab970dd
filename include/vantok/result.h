// The one way a failure travels: a result holds either the value asked for
// or the failure's cause (the errno value, when the system gave one, and the
// sentence that tells the sysop what failed). A layer that cannot decide
// what the run does about a failure returns it; the layer that decides logs
// it, once.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <variant>

namespace vantok {

struct failure {
  int err = 0;       // errno value of the cause; 0 when the system gave none
  std::string text;  // what failed, in words for the log or standard error

  // The system's text for err ("No such file or directory"), or "" when
  // err is 0.
  std::string cause() const { return err ? std::strerror(err) : ""; }
};

// A value of T, or a failure.
template <class T>
class [[nodiscard]] result {
 public:
  result(T value) : v_(std::move(value)) {}
  result(failure f) : v_(std::move(f)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const failure& error() const { return std::get<1>(v_); }
  failure&& take_error() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, failure> v_;
};

// Success with nothing to give, or a failure.
template <>
class [[nodiscard]] result<void> {
 public:
  result() = default;
  result(failure f) : failed_(true), f_(std::move(f)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const failure& error() const { return f_; }
  failure&& take_error() { return std::move(f_); }

 private:
  bool failed_ = false;
  failure f_;
};

}  // namespace vantok
