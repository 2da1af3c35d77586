#include "core/fetch/secrets.h"

#include <cctype>

namespace {
// A query key naming any of these (key, app_key, apiKey, accessToken,
// subscription-key, client_secret, password, auth...) holds a secret.
const char* const kSecretKeyParts[] = {"key", "token", "pass", "secret", "auth", "signature", "cookie"};

// scheme://user:password@host...: the password masked.
std::string maskUserInfo(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    size_t authority = scheme + 3;
    size_t authorityEnd = url.find_first_of("/?#", authority);
    if (authorityEnd == std::string::npos) authorityEnd = url.size();
    size_t at = url.rfind('@', authorityEnd);
    if (at == std::string::npos || at < authority) return url;
    size_t colon = url.find(':', authority);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + maskSecret(url.substr(colon + 1, at - colon - 1)) + url.substr(at);
}
}  // namespace

bool isSecretName(const std::string& name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* part : kSecretKeyParts)
        if (lower.find(part) != std::string::npos) return true;
    return false;
}

std::string maskSecret(const std::string& secret) {
    return secret.substr(0, 2) + "***(" + std::to_string(secret.size()) + ")";
}

std::string maskUrlSecrets(const std::string& rawUrl) {
    const std::string url = maskUserInfo(rawUrl);
    size_t query = url.find('?');
    if (query == std::string::npos) return url;
    std::string out = url.substr(0, query + 1);
    size_t start = query + 1;
    while (start <= url.size()) {
        size_t end = url.find_first_of("&#", start);
        if (end == std::string::npos) end = url.size();
        std::string param = url.substr(start, end - start);
        size_t eq = param.find('=');
        if (eq != std::string::npos && isSecretName(param.substr(0, eq)))
            param = param.substr(0, eq + 1) + maskSecret(param.substr(eq + 1));
        out += param;
        if (end >= url.size()) break;
        out += url[end];
        start = end + 1;
    }
    return out;
}
