/*
 * Builds tree nodes by moving id, payload and children in; a new node has no model parent and row
 * -1.
 */
#include "ui/table/GridNode.h"

namespace corvint {

GridNode::GridNode(QString id, Kind kind, std::any payload, List children)
    : id(std::move(id)), kind(kind), payload(std::move(payload)), children(std::move(children))
{}

GridNode::Ptr GridNode::make(QString id, Kind kind, std::any payload, List children)
{
    return std::make_shared<GridNode>(std::move(id), kind, std::move(payload), std::move(children));
}

} // namespace corvint
