// The command line: the argv loop, the original usage text and the checks
// that only a program started from a terminal needs.
#include "cli/command_line.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "cli/english_help.h"
#include "common/quote.h"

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

[[noreturn]] void usage_end() { throw RunEnd{kExitUsage}; }

} // namespace

// Shows the record as it stands at the call, despite the label in its last line. With "-et 100
// -h", option_set has already stored 100, so et=100 is printed; options to the right of -h have
// not been read and do not show.
void print_help(const control_data* cd, const Console& console) {
  // The line is an argument to "%s" and not the format itself, so a percent sign added to a help
  // line would print as text.
  for (const char* line : kHelpLines) Print(console, Channel::err, "%s", line);
  // Values are matched to the format by position alone: a new field needs its conversion and its
  // argument at the same place, %d for the integers and %f for the reals.
  Print(console, Channel::err,
        "DEFAULT PARAM. edge=%d,et=%d,bai=%f,kmon=%d,edon=%d,r=%f,g=%f,b=%f,cs=%d,"
        "gamma=%f,rgamma=%f,bgamma=%f,ygamma=%f,omh=%d,hasyori=%d,dither=%d,per=%f,"
        "pw=%f,pw2=%f,bun=%d,lpfon=%d,t=%f,a=%f,lpfk=%f\n",
        cd->edge, cd->et, cd->bai, cd->kmon, cd->edon, cd->r, cd->g, cd->b, cd->cs, cd->gamma,
        cd->rgamma, cd->bgamma, cd->ygamma, cd->omh, cd->hasyori, cd->dither, cd->per, cd->pw,
        cd->pw2, cd->bun, cd->lpfon, cd->t, cd->a, cd->lpfk);
}

// Writes only the fields that options name, so cd must hold the defaults beforehand. A later
// option overwrites an earlier one. Errors leave by throwing RunEnd, with the options read so far
// already stored in cd.
void option_set(int argc, char** argv, control_data* cd, const Console& console) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A word is kept only if shared_palette is already true when the loop reaches it. An empty
    // argument counts as a plain word too, since its first character is the terminator.
    if (arg[0] != '-') { // plain words are ignored, but for the images of a shared palette
      if (cd->shared_palette) cd->shared_inputs.emplace_back(arg);
      continue;
    }
    std::string_view spelled = arg;
    const char* inline_value = nullptr; // --name=value
    // Declared outside the branch because spelled may become a view into it and is still read
    // further down.
    std::string name_part;
    if (spelled.starts_with("--")) {
      // Only double-dash options are split, and at the first equals sign: "--name=a=b" gives the
      // name "--name" and the value "a=b". "--name=" gives an empty value, which is not null and
      // so counts as given.
      if (const char* eq = std::strchr(arg, '=')) {
        name_part.assign(arg, eq);
        spelled = name_part;
        inline_value = eq + 1;
      }
    }
    bool english = false, negated = false;
    const OptionEntry* opt = FindOption(spelled, &english, &negated);
    if (!opt) {
      // The message quotes the whole argument, while the suggestion is sought with the name alone,
      // without any "=value".
      print_unrecognised(arg, spelled, console);
      usage_end();
    }
    // Depends on the spelling as well as the option: an entry may need a value after one dash and
    // carry a fixed one after two.
    const bool wants_value = takes_value(*opt, english, negated);
    if (inline_value && !wants_value) {
      Print(console, Channel::err, "quorvane: option %s takes no value\n", QuotedName(arg).c_str());
      usage_end();
    }
    // These actions end the run with status 0 at once, so later arguments are not looked at and a
    // missing -i or -o is no error.
    switch (opt->action) {
      case OptionAction::usage:
        // Settled first so that the ygamma shown is the one a run with these options would use.
        settle_options(cd);
        print_help(cd, console);
        throw RunEnd{0};
      case OptionAction::english_help: print_english_help(console); throw RunEnd{0};
      case OptionAction::version: print_version(console); throw RunEnd{0};
      default: break;
    }
    const char* value = inline_value;
    if (wants_value && !value) {
      if (i + 1 >= argc) {
        Print(console, Channel::err, "quorvane: option %s needs a value\n",
              QuotedName(arg).c_str());
        usage_end();
      }
      // The next word is taken whatever it starts with, which is what lets "-t -5" and "-o -"
      // work. Advancing i keeps that word from being read as an option itself.
      value = argv[++i];
    }
    // value is still null here for an option that takes none.
    SetOption(cd, *opt, english, negated, value, console);
  }
  // Has to wait for the end of the loop, as the colour space and ygamma may come in either order.
  settle_options(cd);
}

// Each refusal throws, so a run with several mistakes reports only the first one met in this
// order.
void check_settings(const control_data& cd, const Console& console) {
  // Images collected by option_set for a shared palette stand in for -i, but only if there is at
  // least one.
  if (!cd.has_infile && !(cd.shared_palette && !cd.shared_inputs.empty())) {
    Print(console, Channel::err, "quorvane: no input file given (-i FILE)\n");
    usage_end();
  }
  if (!cd.has_outfile) {
    Print(console, Channel::err, "quorvane: no output name given (-o NAME)\n");
    usage_end();
  }
  check_choices(cd, console);
  // An image is no text for a terminal.
  if (cd.outfile == "-" && isatty(STDOUT_FILENO)) {
    // The terminal is asked about only when the name is exactly "-", so a run with a named output
    // may be started from a terminal.
    Print(console, Channel::err,
          "quorvane: standard output is a terminal: redirect it to write the image there\n");
    usage_end();
  }
  // Nobody types an image: waiting for one would look like a hang.
  if (cd.infile == "-" && isatty(STDIN_FILENO)) {
    Print(console, Channel::err,
          "quorvane: standard input is a terminal: redirect an image into it to read it there\n");
    usage_end();
  }
  // Reached only when the files, the choices and the terminal tests have all passed.
  check_finite(cd, console);
}
