#pragma once
// Where the meeting requests get the signed-in user's token. The sign-in service implements it;
// tests use a fake. The token is read anew at every call, so a sign-in or sign-out between two
// requests takes effect on the next one.

#include <expected>
#include <optional>
#include <string>

#include "app/error.hpp"

namespace pexalo {

class UserTokenSource {
 public:
  virtual ~UserTokenSource() = default;

  // The `user_token` of the stored sign-in record: none when the record holds no token, an error
  // when the record cannot be read. Never cached.
  virtual std::expected<std::optional<std::string>, AppError> load_user_token() const = 0;
};

}  // namespace pexalo
