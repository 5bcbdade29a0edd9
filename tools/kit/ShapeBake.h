// Bakes a collision-shape block (platform/HavokData.h) of one convex hull: the
// header (no centre-of-mass offset, an identity inertia), then one hull record
// of the hull's corners in groups of four (the last group padded with its
// first corner) and no planes: the game makes its convex shape from the
// corners alone.
//
// Source: the points of an OBJ file (its "v X Y Z" lines, read as meshbake
// reads them; everything else is passed over), so that a body's hull is its
// mesh's corners. The hull is the points' convex hull: a point inside it, on
// one of its faces or on one of its edges is left out; the corners are kept in
// the source's order, a corner given more than once each time. Points that
// make no volume (four or more on one plane, one line or one spot) are refused.
#pragma once
#include <string>
#include <vector>

#include "core/VecTypes.h"
#include "sdk/Types.h"

// The "v" points of an OBJ source, in order; false, with the line, for a "v"
// line that does not hold three numbers, or for fewer than four points.
bool ShapeBake_ObjPoints(const std::string& obj, std::vector<V_t>* points, std::string* error);
// The same from the file at path; false, with the file, for one that cannot
// be read or is empty, or the line.
bool ShapeBake_Load(const std::string& path, std::vector<V_t>* points, std::string* error);
// The corners of the points' convex hull, in the points' order; false, with
// why, when the hull has no volume.
bool ShapeBake_Corners(const std::vector<V_t>& points, std::vector<V_t>* corners, std::string* error);
// The block of one hull around the points.
std::vector<u8> ShapeBake_Hull(const std::vector<V_t>& points);
