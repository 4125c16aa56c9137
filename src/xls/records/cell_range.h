#pragma once

namespace quarvel {

/// A block of cells, corners included: 0-based inside the model, 1-based at the adapter.
struct TXlsCellRange {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  friend bool operator==(const TXlsCellRange&, const TXlsCellRange&) = default;
};

}  // namespace quarvel
