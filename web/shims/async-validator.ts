// The kit's form validation runs only for a form item with a name and rules, and the page's
// forms have neither; this stands in for the validation library so it is not bundled.
export default class Schema {
  constructor() {
    throw new Error('form validation rules are not supported in this build');
  }
}
