/*
 * Checks a piece of WGSL source and offers two ways to look at the tree that results: as dumped
 * text or as typed nodes. A test calls check, then either counts fragments of the dump with
 * occurrences or passes the module to collect. Collected pointers refer to nodes of the module, so
 * the Checked value has to outlive them.
 */
#pragma once

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTStringDumper.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/String.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace RewriteTestSupport {

// A static check's outcome: the first error ("line:column" from 1 and 0), or the checked module and its
// tree dump.
struct Checked {
    bool succeeded { false };
    std::string message;
    unsigned line { 0 };
    unsigned column { 0 };
    std::string dump;
    std::optional<WGSL::CheckResult> result;

    // Usable only when succeeded is true, because std::get throws on a failed result.
    WGSL::ShaderModule& module() { return *std::get<WGSL::SuccessfulCheck>(*result).ast; }
};

inline std::string toStdString(const Orrin::String& string)
{
    return std::string(string.utf8().data());
}

inline Checked check(const std::string& source)
{
    Checked checked;
    checked.result.emplace(WGSL::staticCheck(Orrin::String(std::span<const char>(source.data(), source.size())), std::nullopt, WGSL::Configuration { }));
    if (auto* failed = std::get_if<WGSL::FailedCheck>(&*checked.result)) {
        if (!failed->errors.isEmpty()) {
            auto& error = failed->errors[0];
            checked.message = toStdString(error.message());
            checked.line = error.span().line;
            checked.column = error.span().lineOffset;
        }
        // The dump stays empty here. If the error list is empty too, the message is empty and the
        // position stays 0:0.
        return checked;
    }
    checked.succeeded = true;
    WGSL::AST::StringDumper dumper;
    dumper.visit(checked.module());
    checked.dump = toStdString(dumper.toString());
    return checked;
}

inline size_t occurrences(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    // Moving on by one character counts overlapping matches: "aa" is found twice in "aaa", at 0
    // and 1. An empty piece matches at every position and at the end, giving size + 1.
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// Every node of one class reachable from the module, once per path to it.
template<typename NodeType>
class Collector final : public WGSL::AST::Visitor {
public:
    using WGSL::AST::Visitor::visit;

    std::vector<NodeType*> nodes;

    void visit(NodeType& node) override
    {
        nodes.push_back(&node);
        // The base visit goes on into the children; without it, nodes nested inside a match would
        // be missed.
        WGSL::AST::Visitor::visit(node);
    }
};

template<typename NodeType>
std::vector<NodeType*> collect(WGSL::ShaderModule& module)
{
    Collector<NodeType> collector;
    collector.visit(module);
    return collector.nodes;
}

} // namespace RewriteTestSupport
