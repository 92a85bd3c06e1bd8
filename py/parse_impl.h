#pragma once
// Internal interface between the parser's driver (py/parse.cpp) and its constant folding
// (py/parse_fold.cpp). Not for use outside the parser.

#include "py/parse.h"

struct parser_t;

// Results on the parser's result stack: pos 0 is the top.
zy_parse_node_t zy_parse_pop_result(parser_t *parser);
zy_parse_node_t zy_parse_peek_result(parser_t *parser, size_t pos);
void zy_parse_push_result(parser_t *parser, zy_parse_node_t pn);
// The top n results in source order (the first is the deepest).
zy_parse_node_t *zy_parse_result_top(parser_t *parser, size_t n);
void zy_parse_drop_results(parser_t *parser, size_t n);
// Gives back pns's memory when it is the last allocation of the current chunk.
void zy_parse_free_node_struct(parser_t *parser, zy_parse_node_struct_t *pns);

// A const_object node holding obj (a small int becomes a small-int leaf in the _optimised form).
zy_parse_node_t zy_parse_make_const_object(parser_t *parser, size_t src_line, zy_obj_t obj);
zy_parse_node_t zy_parse_make_const_object_optimised(parser_t *parser, size_t src_line,
                                                     zy_obj_t obj);

// Folds the top num_args results of rule_id when they are numeric constants (arithmetic,
// bitwise, unary, module constants such as errno.ENOENT). Returns true when it replaced them
// by the value.
bool zy_parse_fold_constants(parser_t *parser, uint8_t rule_id, size_t num_args);
