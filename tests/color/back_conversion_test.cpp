// Tests of the palette back-conversion.
#include "color/back_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "color/transform.h"

namespace {

using Rgb = std::array<int, 3>;

// The brace lists below fill the members by position, so their order counts: three channel gammas,
// lightness gamma, S-curve coefficient, angle, three weights. The angle stays in degrees here and
// is turned into radians where a conversion is called.
struct Settings {
  double rgamma, gamma, bgamma, ygamma, a, t_deg, r, g, b;
};

const Settings kDefaults = {1.1, 1.1, 1.1, 1.1, 0.001, 5.0, 4.0, 7.5, 3.0};

// Sets just the three channel gammas to 1. The lightness gamma stays at 1.1 except in spaces 1 and
// 2, so a round trip in the other spaces still passes through a fractional power and its inverse.
Settings UnitGammas(int cs) {
  Settings s = kDefaults;
  s.rgamma = s.gamma = s.bgamma = 1;
  if (cs == 1 || cs == 2) s.ygamma = 1; // a fractional power of a negative a*/u* has no value
  return s;
}

// Back-converts the given working palette; the arrays are consumed.
std::vector<Rgb> Back(std::vector<double> W1, std::vector<double> W2, std::vector<double> W3,
                      int cs, const Settings& s) {
  // W1 alone sets the palette size, so W2 and W3 must be at least as long.
  int K = static_cast<int>(W1.size());
  std::vector<JYUSHIN_INDEX<double>> rec(K);
  std::vector<uint8_t> R(K), G(K), B(K);
  // The back-conversion takes gamma before rgamma, while ForwardTransform takes rgamma first. All
  // are doubles and the settings in these tests give the three channels equal gammas, so neither
  // the compiler nor a result would show a swap.
  PaletteBackConversion(K, W1.data(), W2.data(), W3.data(), rec.data(), R.data(), G.data(),
                        B.data(), cs, s.r, s.g, s.b, s.t_deg * kDegToRad, s.a, s.gamma, s.rgamma,
                        s.bgamma, s.ygamma);
  std::vector<Rgb> out(K);
  for (int i = 0; i < K; ++i) out[i] = {R[i], G[i], B[i]};
  return out;
}

// Each colour through the forward transform and straight back, as a palette entry.
std::vector<Rgb> RoundTrip(const std::vector<Rgb>& colours, int cs, const Settings& s) {
  int n = static_cast<int>(colours.size());
  std::vector<uint8_t> R(n), G(n), B(n);
  for (int i = 0; i < n; ++i) {
    R[i] = static_cast<uint8_t>(colours[i][0]);
    G[i] = static_cast<uint8_t>(colours[i][1]);
    B[i] = static_cast<uint8_t>(colours[i][2]);
  }
  std::vector<double> W1(n), W2(n), W3(n);
  ForwardTransform(n, R.data(), G.data(), B.data(), W1.data(), W2.data(), W3.data(), cs, s.rgamma,
                   s.gamma, s.bgamma, s.ygamma, s.a, s.t_deg * kDegToRad, s.r, s.g, s.b);
  // The working values go back as unrounded doubles, so a difference from the input comes from the
  // two transforms or from the final step to bytes.
  return Back(W1, W2, W3, cs, s);
}

// Steps that divide 255 reach the corners of the cube, white included: step 5 gives 52 levels a
// channel and 140,608 colours, step 15 gives 18 levels and 5,832 colours.
std::vector<Rgb> Grid(int step) {
  std::vector<Rgb> g;
  for (int r = 0; r < 256; r += step)
    for (int gr = 0; gr < 256; gr += step)
      for (int b = 0; b < 256; b += step) g.push_back({r, gr, b});
  return g;
}

// Pins the intermediate results as exact doubles, written in hexadecimal so that no decimal
// rounding gets in; reordering the arithmetic can fail it. In space 0, w1 789.46 / 7.7 = 102.53,
// and undoing the lightness gamma gives 111.38. Weights off, w2 and w3 are 20.45 and 197.9, and
// turning them back by 5 degrees gives 37.6 and 195.4. The channels are these reordered, and
// undoing gamma 1.1 takes red from 195.4 to 200.2.
TEST(BackConvertEntry, ExactValuesOfEachStep) {
  struct Triple {
    double v[3];
  };
  const struct {
    int cs;
    Triple in, working, channel, value;
  } cases[] = {
      {0,
       {0x1.8abbbfee35851p+9, 0x1.0dfa1b5ce2db8p+6, 0x1.95c4281c853e7p+9},
       {0x1.bd87529bc0fb3p+6, 0x1.2d024ce981389p+5, 0x1.86cc4649ae0ccp+7},
       {0x1.86cc4649ae0ccp+7, 0x1.bd87529bc0fb3p+6, 0x1.2d024ce981389p+5},
       {0x1.905f10874492ap+7, 0x1.e05f450dd69e3p+6, 0x1.66340760beff9p+5}},
      {1,
       {0x1.44f16d36951b3p+6, 0x1.c87cb5509921ap+6, 0x1.448ec13abf6dp+8},
       {0x1.519a6ad1a4e3bp+3, 0x1.4acce5676a93ep+5, 0x1.2f61673cc0ec4p+6},
       {0x1.8f2add698ab0dp+7, 0x1.c6525e5f138a2p+6, 0x1.4179fcbc2703p+5},
       {0x1.9828aa4537316p+7, 0x1.e8fbc11e0b173p+6, 0x1.7c475b76e89f4p+5}},
      {2,
       {0x1.a748b9b50e262p+7, 0x1.412d459731f2ep+6, 0x1.3e93cf55d443cp+8},
       {0x1.b7c69265aaf5cp+4, 0x1.f02daa3ab03a2p+4, 0x1.2d2456a0e7d64p+6},
       {0x1.87e13eb6d4533p+7, 0x1.be95734a2292p+6, 0x1.318144d85b8a7p+5},
       {0x1.9160fd71de663p+7, 0x1.e16805b5d4651p+6, 0x1.6b1055f95ebfep+5}},
      {3,
       {0x1.cc6714865b2d2p+9, 0x1.937ef3e846d83p+7, 0x1.75a3aa90c7f63p+9},
       {0x1.0036ea89f3d3cp+7, 0x1.33274cf710ffbp+6, 0x1.607b7d52fa088p+7},
       {0x1.8777c79c89678p+7, 0x1.bd4ad57508c02p+6, 0x1.2b48d379f58d8p+5},
       {0x1.90fec9adb7fdep+7, 0x1.e023fb7384fddp+6, 0x1.64564fd5c4845p+5}},
      {4,
       {0x1.6d13753c72c28p+9, -0x1.99c43763349f4p+6, 0x1.7eefb5fc87cc5p+7},
       {0x1.9efdb3a1a1e87p+6, -0x1.391884b4f7ac1p+5, 0x1.55c3cba430b81p+5},
       {0x1.88ced04783c36p+7, 0x1.bde9632db5dfp+6, 0x1.1942701d127b7p+5},
       {0x1.923e2ca1a0ea7p+7, 0x1.e0bf64b3b9606p+6, 0x1.50c5c10cf5133p+5}},
      {5,
       {0x1.cc3f603ce16ffp+9, 0x1.93dc811affeafp+7, 0x1.7592efe85e056p+9},
       {0x1.0022d43f031d2p+7, 0x1.335cf016e3b03p+6, 0x1.6068c2809811cp+7},
       {0x1.872b848a8ff35p+7, 0x1.bd153fc0e5789p+6, 0x1.2fcd59a2fdacp+5},
       {0x1.90b7c3fd3d04cp+7, 0x1.dfef744a8ed75p+6, 0x1.693944b0f39cap+5}},
      {6,
       {0x1.6ea12e022bb5fp+9, 0x1.14cd9fbdf9e4ap+1, 0x1.be01a31e9904dp+9},
       {0x1.a0989f5fb7c19p+6, 0x1.39d6213502c89p+4, 0x1.b15bb1922d90ap+7},
       {0x1.890b9551fe7c6p+7, 0x1.bed5771ceda2p+6, 0x1.1fe363766799dp+5},
       {0x1.9276bf976ead1p+7, 0x1.e1a6c12cb3a34p+6, 0x1.57faf5e6f2d59p+5}},
      {7,
       {0x1.1b712bb2627ddp+9, 0x1.4d2f8c85bf5aep+3, 0x1.6d7e2fa9953bdp+9},
       {0x1.49b1eb69fea4bp+6, 0x1.2ae9d94ad0a9ep+4, 0x1.62abed6356e97p+7},
       {0x1.86be41331a67ep+7, 0x1.bd90200f84fd1p+6, 0x1.2c102e0578a3bp+5},
       {0x1.905202c8b12cdp+7, 0x1.e067e66412fc1p+6, 0x1.652e100e7b30cp+5}},
      {8,
       {0x1.6d7e9d095d89ap+9, 0x1.a0f7fe340cc23p+7, 0x1.80db608ceac33p+9},
       {0x1.9f6c6dcd90463p+6, 0x1.3d320970b7569p+6, 0x1.6b0767d1cc498p+7},
       {0x1.893a2bbafb2ecp+7, 0x1.bd9f3fead86b5p+6, 0x1.1f47d0b80820fp+5},
       {0x1.92a21cfaf2599p+7, 0x1.e076b9a17d4cep+6, 0x1.5751f3dc0ca43p+5}},
      {9,
       {0x1.ccad7aecc1939p+9, 0x1.3d26edcb19d6dp+8, 0x1.c4d6fe777ebe9p+9},
       {0x1.005a8800c1efbp+7, 0x1.32050406b4657p+6, 0x1.60abe9e1a336ap+7},
       {0x1.87df46e2978e4p+7, 0x1.bdb1132be3845p+6, 0x1.27d31bbcb157ap+5},
       {0x1.915f28280ac2dp+7, 0x1.e0883317ef639p+6, 0x1.60971ca21ff7cp+5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cs " << c.cs);
    const double ygamma = c.cs == 1 || c.cs == 2 ? 1.0 : 1.1;
    // At 0.001 the S curve is almost a straight line. With 0.02 it bends enough to matter: in
    // space 6 the green working value 104.15 comes back as channel value 111.7.
    const double a = c.cs == 6 ? 0.02 : 0.001;
    const BackConversion bc =
        PrepareBackConversion(c.cs, 4.1, 7.7, 3.3, 5 * kDegToRad, a, 1.1, 1.1, 1.1, ygamma);
    const BackConvertedEntry e = BackConvertEntry(bc, c.in.v[0], c.in.v[1], c.in.v[2]);
    // The rows follow the order of want below: working values, channel values before the channel
    // gamma is undone, then final values. A failure message's step group is the row number.
    const double got[3][3] = {{e.w1, e.w2, e.w3}, {e.cr, e.cg, e.cb}, {e.r, e.g, e.b}};
    const Triple* want[3] = {&c.working, &c.channel, &c.value};
    for (int step = 0; step < 3; ++step)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(got[step][k], want[step]->v[k])
            << "step group " << step << " component " << k << ": " << std::hexfloat << got[step][k];
  }
}

// With unit weights and gammas and no angle, space 0 leaves only the reordering: w1 is green, w2
// blue and w3 red, so (17, 90, 200) must come out as RGB (200, 17, 90).
TEST(PaletteBackConversion, RgbIdentityAndIndexedCopy) {
  // The constant arrays stay untouched as the reference for the record checks, since the
  // conversion may overwrite the vectors copied from them.
  const double w1[] = {17, 255, 0}, w2[] = {90, 255, 0}, w3[] = {200, 255, 0};
  std::vector<double> W1(w1, w1 + 3), W2(w2, w2 + 3), W3(w3, w3 + 3);
  std::vector<JYUSHIN_INDEX<double>> rec(3);
  uint8_t R[4] = {0, 0, 0, 77}, G[4] = {0, 0, 0, 77}, B[4] = {0, 0, 0, 77};
  PaletteBackConversion(3, W1.data(), W2.data(), W3.data(), rec.data(), R, G, B, 0, 1, 1, 1, 0,
                        0.001, 1, 1, 1, 1);
  const Rgb expected[] = {{200, 17, 90}, {255, 255, 255}, {0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((Rgb{R[i], G[i], B[i]}), expected[i]) << i;
    // The records keep the working values from before the conversion.
    EXPECT_EQ(rec[i].c1, w1[i]);
    EXPECT_EQ(rec[i].c2, w2[i]);
    EXPECT_EQ(rec[i].c3, w3[i]);
    EXPECT_EQ(rec[i].index, i);
  }
  EXPECT_EQ((Rgb{R[3], G[3], B[3]}), (Rgb{77, 77, 77})); // only K entries are written
}

TEST(PaletteBackConversion, RoundTripAtUnitGammas) {
  std::vector<Rgb> grid = Grid(5);
  // Added because 29 is not on the grid of fives. It must stay the last entry, as the space 8
  // check reads it through back.back(): red 29 lies just below the tone-curve threshold, near 30,
  // and returns as 30.
  grid.push_back({29, 0, 238});
  for (int cs = 0; cs <= 9; ++cs) {
    std::vector<Rgb> back = RoundTrip(grid, cs, UnitGammas(cs));
    // Counts the colours that did not return exactly. Space 5 needs it, because its tolerance of 1
    // on blue would also pass if blue never shifted.
    int moved = 0;
    for (size_t i = 0; i < grid.size(); ++i) {
      const Rgb& in = grid[i];
      const Rgb& out = back[i];
      if (in != out) ++moved;
      if (cs == 8) {
        // The dropped terms of the inverse YUV can cross the tone-curve threshold.
        for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(out[c] - in[c]), 1) << "cs 8 " << i;
      } else if (cs == 5) {
        // Only blue carries the + 0.5 of the inverse.
        ASSERT_EQ(out[0], in[0]) << "cs 5 " << i;
        ASSERT_EQ(out[1], in[1]) << "cs 5 " << i;
        ASSERT_LE(std::abs(out[2] - in[2]), 1) << "cs 5 " << i;
      } else {
        ASSERT_EQ(out, in) << "cs " << cs << " colour " << in[0] << "," << in[1] << "," << in[2];
      }
    }
    if (cs == 8) {
      EXPECT_EQ(back.back(), (Rgb{30, 0, 238}));
    } else if (cs == 5) {
      EXPECT_GT(moved, 0); // the blue shift does happen
    }
  }
}

// Pins round trips that do not return the input, so that a change in these results is noticed.
// Gamma 1.1 takes byte 30 to about 24.2, on the other side of the tone-curve threshold from the
// byte itself, and it returns as 20. Byte 29 is below the threshold both before and after gamma,
// and returns unchanged.
TEST(PaletteBackConversion, KnownShifts) {
  const struct {
    int cs;
    Settings s;
    Rgb in, out;
  } cases[] = {
      // A large S coefficient: black gains blue, and blue just past the top of
      // the S range has no inverse (q <= 0) and ends as 0.
      {5, {1, 1, 1, 1.1, 0.05, 5, 4, 7.5, 3}, {0, 0, 0}, {0, 0, 15}},
      {5, {1, 1, 1, 1.1, 0.05, 5, 4, 7.5, 3}, {255, 255, 255}, {255, 255, 0}},
      // Gamma 1.1 moves a dark byte's channel value below 30 while the forward
      // curve still takes the upper segment by the byte; the inverse does not.
      {7, kDefaults, {30, 30, 30}, {20, 20, 20}},
      {7, kDefaults, {34, 34, 34}, {30, 30, 30}},
      {4, kDefaults, {30, 30, 30}, {20, 20, 20}},
      {8, kDefaults, {34, 34, 34}, {30, 30, 30}},
      {7, kDefaults, {29, 29, 29}, {29, 29, 29}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RoundTrip({c.in}, c.cs, c.s)[0], c.out)
        << "cs " << c.cs << " from " << c.in[0] << "," << c.in[1] << "," << c.in[2];
}

// Spaces 4 and 9 mix the second and third planes with fixed coefficients instead of turning them
// by the angle, so 5 and 63 degrees must give identical palettes.
TEST(PaletteBackConversion, MixingSpacesIgnoreTheAngle) {
  std::vector<Rgb> grid = Grid(15);
  for (int cs : {4, 9}) {
    Settings turned = kDefaults;
    turned.t_deg = 63;
    std::vector<double> W1(grid.size()), W2(grid.size()), W3(grid.size());
    for (size_t i = 0; i < grid.size(); ++i) {
      // W1 must not go negative here, because the lightness gamma is 1.1. The other two planes run
      // through both signs, from -100 to 537.5 and from -200 to 692.5.
      W1[i] = grid[i][1] * 6.5; // arbitrary working values
      W2[i] = grid[i][2] * 2.5 - 100;
      W3[i] = grid[i][0] * 3.5 - 200;
    }
    // Back receives copies of the vectors, so the second call starts from the same working values
    // as the first.
    EXPECT_EQ(Back(W1, W2, W3, cs, kDefaults), Back(W1, W2, W3, cs, turned)) << "cs " << cs;
  }
}

TEST(PaletteBackConversion, ChannelsWithoutRealValueBecomeZero) {
  // Unit weights and angle 0 let the given numbers reach the inverse unchanged: u* = 5, v* = -3
  // and L* = 0 in the first check.
  const Settings luv = {1, 1, 1, 1, 0.001, 0, 1, 1, 1};
  // L* = 0 with chroma: divisions by zero in the inverse give NaN.
  EXPECT_EQ(Back({5}, {-3}, {0}, 2, luv)[0], (Rgb{0, 0, 0}));
  // Lightness gamma 1.1 of a negative a*: no real power.
  Settings lab = luv;
  lab.ygamma = 1.1;
  // In this space the first plane is a*, not lightness, yet it is the plane that gets the
  // lightness gamma. L* = 50 and b* = 10 are ordinary values, so the power of -20 alone makes the
  // channels unreal.
  EXPECT_EQ(Back({-20}, {10}, {50}, 1, lab)[0], (Rgb{0, 0, 0}));
}

} // namespace
