// Deterministic benchmark documents: each an acceptable store request of about a chosen size,
// holding the primary token as its last top-level member.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

enum class DocumentKind { string, members, numbers, members_pretty };

// Names as given on the command line: string, members, numbers, members-pretty.
bool parse_document_kind(std::string_view name, DocumentKind& kind);

// Hands the document to `sink` in pieces of about a mebibyte, so that any size can be streamed.
void generate_document(DocumentKind kind, std::size_t size, std::string_view token,
                       const std::function<void(std::string_view)>& sink);

std::string document(DocumentKind kind, std::size_t size, std::string_view token);

// A JSON document whose top is an object, made an acceptable store request: a top-level
// "token" member holding `token` added before its last "}". False when it has no such "}".
bool request_from_document(std::string_view json, std::string_view token, std::string& request);
