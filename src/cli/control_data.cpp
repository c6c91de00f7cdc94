// Settings defaults, option parsing and the usage text.
#include "cli/control_data.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Each line whole, as the program prints it.
// clang-format off
const char* const kHelpLines[] = {
    "Usage: quorvane[options]\n",
    "\toptions: \n",
    "\t -help : \n",
    "\t -i : input file name(BMP 24bit true color)\n",
    "\t -o : outputfilename(BMP 8bit pallet color [kakutyousi .bmp ga jidoude tukerareru]\n",
    "\t -irosuu : irosuu(2 ijyou)\n",
    "\t -edge : edge kensyutu no houhou sentaku 0:rinsetu gaso kan sabun sqrt(suihei^2+suityoku^2) 1,2=rinsetu gasokansabun dokuritu 3=sobel filter 4=edgerasisa 5=sobel filter2 6=rinsetu gaso kan sabun sqrt2,  4 wo sentaku sitatiki kmean ha off surukoto\n",
    "\t -et : edge threshold (0<=et<=255) et ijyou wo edge to minasu -et 512 tositeokeba edge kensyutusinai gennsyoku ga dekiru\n",
    "\t -bai : edgerasisa -edge 4 no toki yuukou edge no ookisa wo bai bai suru tuneni 1.0 suisyou 0.0 de edgerasisa off 1 yori ookihodo yowai edge made mushisuru  \n",
    "\t -kmon : kmean onoff switch 1:on 0:off\n",
    "\t -edon : error diffusion onoff switch 1:on ,RGB space de dither 0:off 2:on ,henkan iro kuukan de dither \n",
    "\t -r : R (v,B) zahyoujiku kakudairitu R3 V4 v1 B1 G4\n",
    "\t -g : G (L,Y) zahyoujiku kakudairitu G6 Y4 L1 L1 C4\n",
    "\t -b : B (u,A) zahyoujiku kakudairitu B1 U3 u1 A1 S4\n",
    "\t -cs : color space 0:RGB 1:Lab 2:Luv 3:YUV 4.GCS(oBRALUgamma) 5.YUV(S ji gamma -a option yuukou) 6.RGB(S ji gamma -a option yuukou) 7.RGB(oBralu gamma) 8.YUV(oBralu gamma) 9.YUV(obralu irokuukan gamma ha nashi)\n",
    "\t -gamma :  RGB no green gamma.  1yori ookiito akaruibubunn ga komakaku iro wo kubetsushi kuraibubunn ga oozappa ni naru\n",
    "\t -rgamma : RGB no red gamma.  1yori ookiito akaruibubunn ga komakaku iro wo kubetsushi kuraibubunn ga oozappa ni naru\n",
    "\t -bgamma : RGB no blue gamma. 1yori ookiito akaruibubunn ga komakaku iro wo kubetsushi kuraibubunn ga oozappa ni naru\n",
    "\t -ygamma : YUV only Y no gamma. LAB.Luv deha 1.0 ni surukoto.1yori ookiito akaruibubunn ga komakaku iro wo kubetsushi kuraibubunn ga oozappa ni naru\n",
    "\t -omh : cut method 0:ohtsu 1:median 2:heikin 3.syousuu_ohtsu 4.syousuu_ohtsu2\n",
    "\t -hasyori : RGB mode only. dark color threshold 20 kurai ga ii. RGB igaiha 0 ni surukoto.\n",
    "\t -dither : dither mode 0:floyd steinburg 1:Sierra Lite 2: Stucki 3.Jarvis,Judice and Nink\n",
    "\t -per : dither kyoudo 0 kara 1 made , 0.57 recommended. \n",
    "\t -pw  : heikin kara gasoti no kyori wo nan jyou suruka 1.0 de kyori 2.0 de kyori no 2jyou \n",
    "\t -pw2  : -edge 4 edgerasisa no toki yuukou 1.0 yori ookiito ookina edge ga iro sentaku no sai musi sareru. 1.0yori tiisai toki ookina edge dakedenaku tiisana edge mo musisareyasui \n",
    "\t -bun  : bunkatsu ryouiki sentaku hou 0:maxdistance*num max 1.distance^pw sum max 2.max bunsan*num max3.max bunsan 4.max bunsan no houkou no MAX-MIN ga max 5. max bunsan no houkou no MAX-MIN *num ga max \n",
    "\t -lpfon  : LPF SW 1:on 0:off \n",
    "\t -lpfk   : LPF kyoudo 0.5(tuyoi) kara 1.0(yowai) 1.0 de lpfoff \n",
    "\t -t  : color space kido jiku wo tyuusin ni kaiten sono kakudo DEGREE 0~90\n",
    "\t -a  : S ji tone curve gamma keisuu\n",
    "\t -edge 0 notoki rinsetugaso kan sabun tate yoko square root\n",
    "\t -edge 1,2 notoki rinsetugaso kan sabun tate yoko dokuritu\n",
    "\t -edge 3 notoki sobel tate yoko square root\n",
};
// clang-format on

using CD = control_data;

const OptionSpec kOptions[] = {
    {.name = "i", .field = &CD::infile, .given = &CD::has_infile},
    {.name = "o", .field = &CD::outfile, .given = &CD::has_outfile},
    {.name = "irosuu", .field = &CD::irosuu},
    {.name = "edge", .field = &CD::edge},
    {.name = "et", .field = &CD::et},
    {.name = "bai", .field = &CD::bai},
    {.name = "kmon", .field = &CD::kmon},
    {.name = "edon", .field = &CD::edon},
    {.name = "r", .field = &CD::r},
    {.name = "g", .field = &CD::g},
    {.name = "b", .field = &CD::b},
    {.name = "cs", .field = &CD::cs},
    {.name = "gamma", .field = &CD::gamma},
    {.name = "rgamma", .field = &CD::rgamma},
    {.name = "bgamma", .field = &CD::bgamma},
    {.name = "ygamma", .field = &CD::ygamma},
    {.name = "omh", .field = &CD::omh},
    {.name = "hasyori", .field = &CD::hasyori},
    {.name = "y", .field = &CD::y},
    {.name = "dither", .field = &CD::dither},
    {.name = "div", .field = &CD::div},
    {.name = "bun", .field = &CD::bun},
    {.name = "lpfon", .field = &CD::lpfon},
    {.name = "per", .field = &CD::per},
    {.name = "pw", .field = &CD::pw},
    {.name = "pw2", .field = &CD::pw2},
    {.name = "t", .field = &CD::t},
    {.name = "a", .field = &CD::a},
    {.name = "lpfk", .field = &CD::lpfk},
};

// Like atoi (leading blanks, a sign, digits up to the first other character,
// 0 for no number), but a value beyond the 32-bit range saturates instead of
// being undefined.
int32_t parse_int(const char* s) {
  long long v = std::strtoll(s, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

[[noreturn]] void usage_end() { throw RunEnd{kExitUsage}; }

} // namespace

std::span<const OptionSpec> OptionTable() { return kOptions; }

void set_defaults(control_data* cd) {
  *cd = control_data{};
  cd->edge = 6;
  cd->et = 20;
  cd->a = 0.001;
  cd->edon = 2;
  cd->dither = 0;
  cd->lpfon = 0;
  cd->pw = 2.0;
  cd->pw2 = 1.0;
  cd->bun = 1;
  cd->kmon = 0;
  cd->irosuu = 256;
  cd->lpfk = 0.8;
  cd->per = 0.75;
  cd->bai = 1.0;
  cd->omh = 4;
  cd->cs = 3;
  cd->t = 5.0;
  cd->hasyori = 0;
  cd->r = 4.0;
  cd->g = 7.5;
  cd->b = 3.0;
  cd->gamma = 1.1;
  cd->bgamma = 1.1;
  cd->rgamma = 1.1;
  cd->ygamma = 1.1;
}

void print_help(const control_data* cd, const Console& console) {
  for (const char* line : kHelpLines) Print(console, Channel::err, "%s", line);
  Print(console, Channel::err,
        "DEFAULT PARAM. edge=%d,et=%d,bai=%f,kmon=%d,edon=%d,r=%f,g=%f,b=%f,cs=%d,"
        "gamma=%f,rgamma=%f,bgamma=%f,ygamma=%f,omh=%d,hasyori=%d,dither=%d,per=%f,"
        "pw=%f,pw2=%f,bun=%d,lpfon=%d,t=%f,a=%f,lpfk=%f\n",
        cd->edge, cd->et, cd->bai, cd->kmon, cd->edon, cd->r, cd->g, cd->b, cd->cs, cd->gamma,
        cd->rgamma, cd->bgamma, cd->ygamma, cd->omh, cd->hasyori, cd->dither, cd->per, cd->pw,
        cd->pw2, cd->bun, cd->lpfon, cd->t, cd->a, cd->lpfk);
}

void option_set(int argc, char** argv, control_data* cd, const Console& console) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') continue; // plain words are ignored
    const char* name = arg + 1;
    if (std::strcmp(name, "h") == 0 || std::strcmp(name, "help") == 0) {
      print_help(cd, console);
      throw RunEnd{0};
    }
    const OptionSpec* opt = nullptr;
    for (const OptionSpec& o : kOptions)
      if (std::strcmp(name, o.name) == 0) opt = &o;
    if (!opt) {
      Print(console, Channel::err, "quorvane: unrecognised option '%s' (-h lists the options)\n",
            arg);
      usage_end();
    }
    if (i + 1 >= argc) {
      Print(console, Channel::err, "quorvane: option '%s' needs a value\n", arg);
      usage_end();
    }
    const char* value = argv[++i];
    switch (KindOf(*opt)) {
      case OptionKind::integer:
        cd->*std::get<int32_t control_data::*>(opt->field) = parse_int(value);
        break;
      case OptionKind::real:
        cd->*std::get<double control_data::*>(opt->field) = std::strtod(value, nullptr);
        break;
      case OptionKind::text: cd->*std::get<std::string control_data::*>(opt->field) = value; break;
    }
    if (opt->given) cd->*opt->given = true;
  }
}

namespace {

void check_range(const Console& console, const char* option, int32_t value, int32_t lo,
                 int32_t hi) {
  if (value < lo || value > hi) {
    Print(console, Channel::err, "quorvane: -%s %d is out of range (allowed %d..%d)\n", option,
          value, lo, hi);
    usage_end();
  }
}

} // namespace

void check_settings(const control_data& cd, const Console& console) {
  if (!cd.has_infile) {
    Print(console, Channel::err, "quorvane: no input file given (-i FILE)\n");
    usage_end();
  }
  if (!cd.has_outfile) {
    Print(console, Channel::err, "quorvane: no output name given (-o NAME)\n");
    usage_end();
  }
  // Box numbers must fit the 16-bit label map.
  check_range(console, "irosuu", cd.irosuu, 2, 32767);
  check_range(console, "edon", cd.edon, 0, 2);
  check_range(console, "cs", cd.cs, 0, 9);
  check_range(console, "dither", cd.dither, 0, 3);
  check_range(console, "omh", cd.omh, 0, 4);
  // Not-a-number and infinities mean nothing as a setting.
  for (const OptionSpec& o : kOptions) {
    if (KindOf(o) != OptionKind::real) continue;
    const double v = cd.*std::get<double control_data::*>(o.field);
    if (!std::isfinite(v)) {
      Print(console, Channel::err, "quorvane: -%s %f is not a finite number\n", o.name, v);
      usage_end();
    }
  }
}
