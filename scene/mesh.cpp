// Meshes: a rows x columns grid with its own distinct vertices and smooth
// normals.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scene/scene_internal.h"

// Grid points are merged with the lowest-numbered earlier distinct vertex
// within POINT_EPSILON (sum of absolute differences). A spatial hash over
// cells much larger than the tolerance finds the candidates: two points within
// the tolerance lie in the same cell or in neighbouring ones, and a neighbour
// needs a look only when the point lies close to the wall between them.
static const double MERGE_CELL = 1e-6;

namespace {

// One hash slot: a cell's integer coordinates and the head of its chain of distinct vertices.
struct MergeCell {
    double key[3];
    int first;  // first distinct vertex of the cell, -1 for an empty slot
};

// Open-addressing table whose size is a power of two, so that masking with size - 1 wraps a slot
// index. Each cell's chain runs through nextInCell, newest vertex first.
struct MergeGrid {
    MergeCell *cells;
    size_t mask;
    int *nextInCell;  // per distinct vertex
};

}  // namespace

static double cellKey(double c)
{
    double k = floor(c / MERGE_CELL);
    // Adding 0.0 turns a -0.0 floor into +0.0, so the bitwise key comparison treats both as one
    // cell.
    return k + 0.0;
}

static uint64_t keyBits(double v)
{
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    return bits;
}

static size_t hashKey(const double key[3])
{
    uint64_t h = keyBits(key[0]) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ keyBits(key[1]);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) ^ keyBits(key[2]);
    h *= 0x94D049BB133111EBull;
    return static_cast<size_t>(h ^ (h >> 32));
}

static bool sameKey(const double a[3], const double b[3])
{
    // Keys are compared by their bits so that a NaN key finds its own cell.
    return keyBits(a[0]) == keyBits(b[0]) && keyBits(a[1]) == keyBits(b[1]) &&
           keyBits(a[2]) == keyBits(b[2]);
}

static MergeCell *findCell(MergeGrid *grid, const double key[3])
{
    // Linear probing ends because the table has at least twice as many slots as grid points, and
    // each distinct vertex fills at most one slot, so an empty slot always remains.
    for (size_t slot = hashKey(key) & grid->mask;; slot = (slot + 1) & grid->mask) {
        MergeCell *cell = &grid->cells[slot];
        if (cell->first < 0 || sameKey(cell->key, key))
            return cell;
    }
}

// Lowest distinct vertex within the tolerance of p, or -1.
static int findMatch(MergeGrid *grid, const Vec3 *vertices, const Vec3 &p)
{
    const double c[3] = {p.x, p.y, p.z};
    double keys[3][3];
    int counts[3];
    for (int a = 0; a < 3; a++) {
        double k = cellKey(c[a]);
        // The offset is the point's position within its cell, from 0 to 1. For example, c =
        // 2.005e-6 lies in cell 2 at offset 0.005, so cell 1 is searched as well. A NaN offset
        // fails both tests and adds both neighbours, so up to 27 cells are visited.
        double offset = c[a] / MERGE_CELL - k;  // where p lies inside its cell
        counts[a] = 0;
        keys[a][counts[a]++] = k;
        if (!(offset >= 0.01))
            keys[a][counts[a]++] = k - 1.0;
        if (!(offset <= 0.99))
            keys[a][counts[a]++] = k + 1.0;
    }
    int best = -1;
    for (int i = 0; i < counts[0]; i++)
        for (int j = 0; j < counts[1]; j++)
            for (int l = 0; l < counts[2]; l++) {
                const double key[3] = {keys[0][i], keys[1][j], keys[2][l]};
                MergeCell *cell = findCell(grid, key);
                for (int v = cell->first; v >= 0; v = grid->nextInCell[v]) {
                    // Chains hold the newest, highest-numbered vertices first, and the lowest
                    // match is wanted. Any vertex not below the best found so far is therefore
                    // skipped.
                    if (best >= 0 && v >= best)
                        continue;
                    const Vec3 &q = vertices[v];
                    if (fabs(p.x - q.x) + fabs(p.y - q.y) + fabs(p.z - q.z) < POINT_EPSILON)
                        best = v;
                }
            }
    return best;
}

static void addToGrid(MergeGrid *grid, const Vec3 &p, int vertex)
{
    const double key[3] = {cellKey(p.x), cellKey(p.y), cellKey(p.z)};
    MergeCell *cell = findCell(grid, key);
    if (cell->first < 0) {
        memcpy(cell->key, key, sizeof key);
        cell->first = -1;
    }
    // The new vertex is put at the head of its cell's chain.
    grid->nextInCell[vertex] = cell->first;
    cell->first = vertex;
}

// Fills gridIndex and vertices; returns the distinct vertex count, -1 when
// memory runs out.
static int mergeGridPoints(int gridCount, const Vec3 *points, Vec3 *vertices, int *gridIndex)
{
    // Example: 100 grid points give a table of 256 slots.
    size_t size = 16;
    while (size < static_cast<size_t>(gridCount) * 2)
        size *= 2;
    MergeGrid grid;
    grid.cells = static_cast<MergeCell *>(malloc(size * sizeof(MergeCell)));
    grid.nextInCell = static_cast<int *>(malloc(static_cast<size_t>(gridCount) * sizeof(int)));
    grid.mask = size - 1;
    if (!grid.cells || !grid.nextInCell) {
        free(grid.cells);
        free(grid.nextInCell);
        return -1;
    }
    for (size_t i = 0; i < size; i++)
        grid.cells[i].first = -1;
    int vertexCount = 0;
    // Points are taken in grid order and each is matched only against earlier distinct vertices,
    // so every grid point maps to the lowest-numbered vertex within the tolerance.
    for (int g = 0; g < gridCount; g++) {
        int match = findMatch(&grid, vertices, points[g]);
        if (match < 0) {
            match = vertexCount++;
            vertices[match] = points[g];
            addToGrid(&grid, points[g], match);
        }
        gridIndex[g] = match;
    }
    free(grid.cells);
    free(grid.nextInCell);
    return vertexCount;
}

// Each corner adds a unit normal, so large and small cells weigh the same. A degenerate corner
// adds a zero vector but still counts in the average.
static void addCorner(Vec3 *normals, int *corners, int v, Vec3 e1, Vec3 e2)
{
    Vec3 n = vcross(e1, e2);
    double length = vlength(n);
    if (length != 0)
        n = vscale(n, 1.0 / length);
    normals[v] = vadd(normals[v], n);
    corners[v]++;
}

static int computeMeshNormals(Mesh *mesh)
{
    int *corners = static_cast<int *>(calloc(static_cast<size_t>(mesh->vertexCount), sizeof(int)));
    if (!corners)
        return 0;
    const int rows = mesh->rows, cols = mesh->cols;
    const int *grid = mesh->gridIndex;
    const Vec3 *vert = mesh->vertices;
    Vec3 *normals = mesh->normals;
#define AT(i, j) vert[grid[(size_t)(i)*cols + (j)]]
#define VERTEX(i, j) grid[(size_t)(i)*cols + (j)]
    // The four passes take the corners a grid point forms with its neighbours in the next row and
    // column, the previous row, the previous column, and the previous column and next row. Each
    // pass orders its edges so that the cross product on a flat grid points along row step ×
    // column step. Interior points get four corners and grid corners get one or two. Merged points
    // pool their corners on the shared vertex.
    for (int i = 0; i < rows - 1; i++)
        for (int j = 0; j < cols - 1; j++)
            addCorner(normals, corners, VERTEX(i, j), vsub(AT(i, j), AT(i, j + 1)),
                      vsub(AT(i + 1, j), AT(i, j)));
    for (int i = 1; i < rows; i++)
        for (int j = 0; j < cols - 1; j++)
            addCorner(normals, corners, VERTEX(i, j), vsub(AT(i, j), AT(i - 1, j)),
                      vsub(AT(i, j + 1), AT(i, j)));
    for (int i = 1; i < rows; i++)
        for (int j = 1; j < cols; j++)
            addCorner(normals, corners, VERTEX(i, j), vsub(AT(i, j), AT(i, j - 1)),
                      vsub(AT(i - 1, j), AT(i, j)));
    for (int i = 0; i < rows - 1; i++)
        for (int j = 1; j < cols; j++)
            addCorner(normals, corners, VERTEX(i, j), vsub(AT(i, j), AT(i + 1, j)),
                      vsub(AT(i, j - 1), AT(i, j)));
#undef AT
#undef VERTEX
    // Vertices with no corners, as in a single-row or single-column grid, keep the zero normal
    // from calloc. An average that cancels to zero becomes (0,0,1).
    for (int v = 0; v < mesh->vertexCount; v++) {
        if (corners[v] == 0)
            continue;
        Vec3 n = vscale(normals[v], 1.0 / corners[v]);
        double length = vlength(n);
        normals[v] = length == 0 ? Vec3{0, 0, 1} : vscale(n, 1.0 / length);
    }
    free(corners);
    return 1;
}

// rows x cols as an element count, or -1 when not positive or too large for
// the int-indexed arrays and their byte sizes.
static int64_t gridSize(int rows, int cols)
{
    if (rows <= 0 || cols <= 0)
        return -1;
    int64_t n = static_cast<int64_t>(rows) * cols;
    // For example, 50000 × 50000 = 2.5e9 is above INT32_MAX and is refused.
    if (n > INT32_MAX || static_cast<uint64_t>(n) > SIZE_MAX / sizeof(Vec3))
        return -1;
    return n;
}

void freeMesh(Mesh *mesh)
{
    if (!mesh)
        return;
    free(mesh->colors);
    freeTextureMapping(mesh->mapping);
    free(mesh->vertices);
    free(mesh->normals);
    free(mesh->texCoords);
    free(mesh->gridIndex);
    free(mesh);
}

// On any failure the list head is returned unchanged. The caller can therefore always write head =
// newMesh(head, ...), and a mesh is only linked in when it is complete. The points are read but
// not kept; the colours are copied.
Mesh *newMesh(Mesh *head, int rows, int cols, const Vec3 *points, const Vec3 *color, int colorRows,
              int colorCols, const Vec3 *colors)
{
    int64_t gridCount = gridSize(rows, cols);
    if (gridCount < 0 || !points)
        return head;
    int64_t colorCount = 0;
    if (colors) {
        colorCount = gridSize(colorRows, colorCols);
        if (colorCount < 0)
            return head;
    }

    Mesh *mesh = static_cast<Mesh *>(calloc(1, sizeof(Mesh)));
    if (!mesh)
        return head;
    mesh->rows = rows;
    mesh->cols = cols;
    mesh->gridCount = static_cast<int>(gridCount);
    mesh->vertices = static_cast<Vec3 *>(calloc(static_cast<size_t>(gridCount), sizeof(Vec3)));
    mesh->normals = static_cast<Vec3 *>(calloc(static_cast<size_t>(gridCount), sizeof(Vec3)));
    mesh->texCoords = static_cast<Vec3 *>(calloc(static_cast<size_t>(gridCount), sizeof(Vec3)));
    mesh->gridIndex = static_cast<int *>(calloc(static_cast<size_t>(gridCount), sizeof(int)));
    if (colors) {
        mesh->colors = static_cast<Vec3 *>(malloc(static_cast<size_t>(colorCount) * sizeof(Vec3)));
        if (mesh->colors)
            memcpy(mesh->colors, colors, static_cast<size_t>(colorCount) * sizeof(Vec3));
    }
    // freeMesh accepts the partly filled record because calloc left every pointer it did not set
    // as null.
    if (!mesh->vertices || !mesh->normals || !mesh->texCoords || !mesh->gridIndex ||
        (colors && !mesh->colors)) {
        freeMesh(mesh);
        return head;
    }
    int vertexCount = mergeGridPoints(mesh->gridCount, points, mesh->vertices, mesh->gridIndex);
    if (vertexCount < 0) {
        freeMesh(mesh);
        return head;
    }
    mesh->vertexCount = vertexCount;
    if (!computeMeshNormals(mesh)) {
        freeMesh(mesh);
        return head;
    }

    mesh->next = head;
    mesh->color = color ? *color : Vec3{1, 1, 1};
    // The id counter advances only for meshes that are actually made.
    mesh->id = nextMeshId++;
    snprintf(mesh->name, sizeof mesh->name, "QxMesh3D[%d]", mesh->id);
    if (colors) {
        mesh->colorRows = colorRows;
        mesh->colorCols = colorCols;
        // Colours the size of the grid are per vertex; any other size is taken as per cell.
        mesh->flags =
            (colorRows == rows && colorCols == cols) ? MESH_VERTEX_COLORS : MESH_CELL_COLORS;
    }
    return mesh;
}

Vec3 meshColorAt(const Mesh *mesh, int i, int j)
{
    if (!mesh)
        return Vec3{1, 1, 1};
    // A null mesh gives white. Indices outside the colour grid, or a mesh with no colour table,
    // give the mesh's single colour.
    if (mesh->colors && (mesh->flags & (MESH_VERTEX_COLORS | MESH_CELL_COLORS)) && i >= 0 &&
        j >= 0 && i < mesh->colorRows && j < mesh->colorCols)
        return mesh->colors[static_cast<size_t>(i) * mesh->colorCols + j];
    return mesh->color;
}
