#pragma once
// The pages the test host serves: the program's embedded asset table, resolved and answered exactly
// as the shell's own scheme answers it, with the extra origins added to the policy's connect-src and
// media-src.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_server.hpp"
#include "assets/asset_table.hpp"
#include "assets/content_security_policy.hpp"

namespace pexalo {

// `policy` with every origin of `extra` appended to its connect-src and media-src (created when missing).
ContentSecurityPolicy with_connect_sources(ContentSecurityPolicy policy, const std::vector<std::string>& extra);

class HostPages {
 public:
  HostPages(const EmbeddedAssetTable& table, ContentSecurityPolicy policy) : table_(table), policy_(std::move(policy)) {}
  // The answer for a request target ("/overlay/?x=1"); nullopt only when the table has no root page.
  std::optional<AssetResponse> serve(std::string_view target) const { return serve_asset(table_, target, "", policy_); }

 private:
  const EmbeddedAssetTable& table_;
  ContentSecurityPolicy policy_;
};

}  // namespace pexalo
