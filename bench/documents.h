// Deterministic benchmark documents: each an acceptable store request of about a chosen size,
// holding the primary token as its last top-level member.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

enum class DocumentKind { string, members, numbers, members_pretty };

struct NamedDocumentKind {
    const char* name;
    DocumentKind kind;
};
inline constexpr NamedDocumentKind document_kinds[] = {
    {"string", DocumentKind::string},
    {"members", DocumentKind::members},
    {"numbers", DocumentKind::numbers},
    {"members-pretty", DocumentKind::members_pretty}};

// Hands the document to `sink` in pieces of about a mebibyte, so that any size can be streamed.
void generate_document(DocumentKind kind, std::size_t size, std::string_view token,
                       const std::function<void(std::string_view)>& sink);

std::string document(DocumentKind kind, std::size_t size, std::string_view token);

// The JSON document in the file `path`, whose top is an object, made an acceptable store
// request: a top-level "token" member holding `token` added before its last "}". False when the
// file cannot be read or has no such "}".
bool request_from_file(const char* path, std::string_view token, std::string& request);
